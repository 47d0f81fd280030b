// The browse button's command: choose a file, sort it, show the outcome in the result line.
#pragma once

namespace veldrith {

void select_file();

}  // namespace veldrith
