/*
 * Covers parameters, the groups that own them and the definition sets that build groups. A
 * parameter reports changes to observers as a bit mask, either at once or collected until a flush.
 * Groups keep parameters in insertion order under unique names and can be cloned. A definition set
 * makes a group from template parameters and remembers that it has done so.
 */
#include "mocapcore/Parameter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

// Flattens notifications into strings such as "changed:9", so that one comparison checks their
// number, order and masks.
class ParameterLog : public IParameterObserver, public Observer<Parameter, IParameterObserver> {
public:
    void OnAttached(Parameter* parameter) override { events.push_back("attached"); }
    void OnParameterChanged(Parameter* parameter, std::uint32_t mask) override {
        events.push_back("changed:" + std::to_string(mask));
    }
    std::vector<std::string> events;
};

TEST(Parameter, AttachingSendsAttachedThenEverythingChanged) {
    Parameter parameter("Cutoff");
    ParameterLog log;
    parameter.AddObserver(&log);
    // 63 is 1+2+4+8+16+32, six change bits set together, so a new observer is told to read
    // everything once.
    EXPECT_EQ(log.events, (std::vector<std::string>{"attached", "changed:63"}));
}

TEST(Parameter, EachAttributeReportsItsOwnChangeBit) {
    // Indexed by attribute. The bits don't follow the index: attribute 2 reports 8 and attribute 3
    // reports 4, so a mask can't be computed as 1 << i.
    const std::uint32_t expected[] = {1, 2, 8, 4};
    for (int i = 0; i < Parameter::kAttributeCount; ++i) {
        Parameter parameter("p");
        ParameterLog log;
        parameter.AddObserver(&log);
        // Drops the two events sent on attaching, leaving just those caused by SetAttribute.
        log.events.clear();
        parameter.SetAttribute(i, true);
        parameter.SetAttribute(i, true);  // unchanged: nothing
        EXPECT_TRUE(parameter.Attribute(i));
        EXPECT_EQ(log.events, (std::vector<std::string>{"changed:" + std::to_string(expected[i])}))
            << "attribute " << i;
        EXPECT_EQ(parameter.PendingChanges(), 0u);
    }
}

TEST(Parameter, DeferredChangesAreSentOnceWhenFlushed) {
    Parameter parameter("p");
    ParameterLog log;
    parameter.AddObserver(&log);
    log.events.clear();
    parameter.SetDeferring(true);
    parameter.SetAttribute(0, true);
    parameter.SetAttribute(2, true);
    EXPECT_TRUE(log.events.empty());
    // Attributes 0 and 2 contribute 1 and 8, which are merged into one pending mask of 9 and later
    // sent as a single event.
    EXPECT_EQ(parameter.PendingChanges(), 9u);
    parameter.FlushChanges();
    parameter.FlushChanges();  // nothing pending: nothing sent
    EXPECT_EQ(log.events, (std::vector<std::string>{"changed:9"}));
}

TEST(Parameter, CopyTakesValuesAndSubParametersButNotObserversOrPendingState) {
    Parameter original("p", "value");
    original.SetAttribute(1, true);
    original.SetSetting(true);
    original.AddSubParameter("child", std::make_unique<Parameter>("c", "inner"));
    ParameterLog log;
    original.AddObserver(&log);
    original.SetDeferring(true);
    // Made while deferring, so the original has an unsent change when it is copied. The copy takes
    // the new value of attribute 3 but none of the pending bits.
    original.SetAttribute(3, true);

    Parameter copy(original);
    EXPECT_EQ(copy.Name(), "p");
    EXPECT_EQ(copy.Value(), "value");
    EXPECT_TRUE(copy.Attribute(1));
    EXPECT_TRUE(copy.Attribute(3));
    EXPECT_TRUE(copy.Setting());
    EXPECT_FALSE(copy.IsDeferring());
    EXPECT_EQ(copy.PendingChanges(), 0u);
    EXPECT_EQ(copy.ObserverCount(), 0u);
    Parameter* child = copy.FindSubParameter("child");
    ASSERT_NE(child, nullptr);
    EXPECT_NE(child, original.FindSubParameter("child")) << "sub-parameters are copied deeply";
    EXPECT_EQ(child->Value(), "inner");
}

TEST(ParameterGroup, AddRefusesDuplicateNamesAndFindsByExactName) {
    ParameterGroup group;
    auto a = std::make_unique<Parameter>("Order");
    auto duplicate = std::make_unique<Parameter>("Order");
    auto b = std::make_unique<Parameter>("order");
    // Add receives the unique_ptr by name rather than through std::move: on success the group owns
    // the parameter, on refusal the caller's pointer is untouched. Names differing in case, like
    // "Order" and "order", count as different.
    EXPECT_TRUE(group.Add(a));
    EXPECT_FALSE(group.Add(duplicate));
    ASSERT_NE(duplicate, nullptr) << "a refused parameter stays with the caller";
    EXPECT_TRUE(group.Add(b));
    EXPECT_EQ(group.Count(), 2u);
    ASSERT_NE(group.Find("Order"), nullptr);
    EXPECT_EQ(group.Find("Order")->Owner(), &group);
    EXPECT_NE(group.Find("order"), group.Find("Order"));
    EXPECT_EQ(group.Find("Cutoff"), nullptr);
}

TEST(ParameterGroup, CloneCopiesEveryParameterInOrderWithTheSameOwner) {
    ParameterDefinitionSet definitions;
    ParameterGroup group(&definitions);
    // The names are deliberately out of alphabetical order, so a clone that sorted them would be
    // noticed.
    for (const char* name : {"z", "a", "m"}) {
        auto p = std::make_unique<Parameter>(name, std::string(name) + "-value");
        group.Add(p);
    }
    auto clone = group.Clone();
    // Two levels of ownership are checked: the cloned group points to the same definition set as
    // the original, while its parameters point to the clone and not to the original group.
    EXPECT_EQ(clone->Owner(), &definitions);
    ASSERT_EQ(clone->Count(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(clone->At(i)->Name(), group.At(i)->Name());
        EXPECT_EQ(clone->At(i)->Value(), group.At(i)->Value());
        EXPECT_NE(clone->At(i), group.At(i));
        EXPECT_EQ(clone->At(i)->Owner(), clone.get());
    }
}

TEST(ParameterDefinitionSet, MakeGroupBuildsOneParameterPerDefinitionWithItsAttributes) {
    ParameterDefinitionSet definitions;
    EXPECT_FALSE(definitions.MadeGroup());
    // An empty set still yields a valid group without parameters, and making it is enough to turn
    // MadeGroup true.
    auto empty = definitions.MakeGroup();
    EXPECT_EQ(empty->Count(), 0u);
    EXPECT_TRUE(definitions.MadeGroup());

    ParameterDefinition definition;
    // The definition holds its template through a unique_ptr, so it can only be moved into the
    // set. The group's parameter takes name and value from that template, and its attributes come
    // from the four flags by index.
    definition.templateParameter = std::make_unique<Parameter>("Cutoff", "15");
    definition.attributes = {true, false, true, false};
    definitions.AddDefinition(std::move(definition));
    auto group = definitions.MakeGroup();
    EXPECT_EQ(group->Owner(), &definitions);
    ASSERT_EQ(group->Count(), 1u);
    Parameter* p = group->Find("Cutoff");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Value(), "15");
    EXPECT_TRUE(p->Attribute(0));
    EXPECT_FALSE(p->Attribute(1));
    EXPECT_TRUE(p->Attribute(2));
    EXPECT_FALSE(p->Attribute(3));
}

}  // namespace
