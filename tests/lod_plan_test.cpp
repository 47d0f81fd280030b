// The plan of LOD families across maps, for maps that are not written: what they point at and
// what points into them keep their places, so that no link on disk changes meaning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lod_families.h"

namespace veldrith::test {
namespace {

// A map named `name` whose items have these ranks, parentIndex values and numChildren counts.
MapLinks map_of(std::string name, std::string parent, std::vector<std::uint32_t> ranks,
                std::vector<std::int64_t> parent_index, std::vector<std::int64_t> num_children) {
    MapLinks links;
    links.name = std::move(name);
    links.parent = std::move(parent);
    links.has_parent_map = !links.parent.empty();
    links.linkless = false;
    links.item_count = ranks.size();
    for (std::size_t item = 0; item < ranks.size(); ++item) {
        links.items.push_back({parent_index[item], num_children[item], ranks[item]});
    }
    return links;
}

// A parent map whose first item (ranked last) has two children in its child map, which points
// at it from items 0 and 1.
struct Family {
    MapLinks parent = map_of("yard_lod", "", {1, 0}, {-1, -1}, {2, 0});
    MapLinks child = map_of("yard", "yard_lod", {1, 0}, {0, 0}, {0, 0});
};

TEST(LodPlans, AWrittenFamilyMovesItsParentAndRelinksItsChildren) {
    const Family family;
    const std::vector<MapPlan> plans = plan_families({&family.parent, &family.child});
    EXPECT_FALSE(plans[0].held[0]);
    EXPECT_EQ(plans[1].relink, (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(plans[1].follows, 0u);
}

TEST(LodPlans, AChildThatIsNotWrittenHoldsTheParentItNames) {
    Family family;
    family.child.never_written = true;  // refused: another file of the set writes its export
    const std::vector<MapPlan> plans = plan_families({&family.parent, &family.child});
    EXPECT_TRUE(plans[0].held[0]) << "its children's values cannot follow it";
}

TEST(LodPlans, AParentThatIsNotWrittenRelinksNoChild) {
    Family family;
    family.parent.never_written = true;
    const std::vector<MapPlan> plans = plan_families({&family.parent, &family.child});
    EXPECT_EQ(plans[0].held, (std::vector<bool>{true, true}));
    for (const std::uint32_t value : plans[1].relink) {
        EXPECT_EQ(value, NO_INDEX) << "relinked to an order written nowhere";
    }
    EXPECT_EQ(plans[1].follows, NO_MAP);
}

}  // namespace
}  // namespace veldrith::test
