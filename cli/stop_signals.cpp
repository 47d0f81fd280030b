#include "stop_signals.h"

namespace veldrith {

void request_stop(StopRequest& request, int status) {
    int expected = 0;
    request.status.compare_exchange_strong(expected, status);
    request.asked.store(true);
    if (request.count.fetch_add(1) > 0) {
        request.tell_again();
    }
}

}  // namespace veldrith
