/*
 * Checks the two-sided link between Observed and Observer: the subject lists its observers and the
 * observer lists its subjects. Whichever side is destroyed first has to remove itself from the
 * other, so that no dangling pointer remains. Small subject and listener types record the pings
 * delivered and the hook calls, which lets the tests tell the ways of unlinking apart.
 */
#include "mocapcore/Observer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

// Needed because the listener interface names Subject, while Subject's base in turn needs the
// interface.
class Subject;

class IListener {
public:
    virtual ~IListener() = default;
    virtual void OnPing(Subject* subject, int value) = 0;
};

// Records the add and remove hooks, so a test can see whether a change of the list went through
// them.
class Subject : public Observed<IListener, Subject> {
public:
    void Ping(int value) {
        ForEachObserver([this, value](IListener* o) { o->OnPing(this, value); });
    }
    std::vector<IListener*> added;
    std::vector<IListener*> removed;

protected:
    void OnObserverAdded(IListener* o) override { added.push_back(o); }
    void OnObserverRemoved(IListener* o) override { removed.push_back(o); }
};

// Joins the callback interface with the base that tracks subjects. The log is borrowed and has to
// outlive the listener, so the tests declare it first.
class Listener : public IListener, public Observer<Subject, IListener> {
public:
    Listener(std::string name, std::vector<std::string>* log) : mName(std::move(name)), mLog(log) {}
    void OnPing(Subject*, int value) override {
        mLog->push_back(mName + ":" + std::to_string(value));
    }

private:
    std::string mName;
    std::vector<std::string>* mLog;
};

// Implements the interface only: it cannot keep its side of the link.
class LoneListener : public IListener {
public:
    void OnPing(Subject*, int) override {}
};

TEST(Observer, NotifiesInListOrderAndFrontInsertionGoesFirst) {
    std::vector<std::string> log;
    Subject s;
    Listener a("A", &log), b("B", &log), c("C", &log);
    EXPECT_TRUE(s.AddObserver(&a));
    EXPECT_TRUE(s.AddObserver(&b));
    // Passing false puts C at the front, so it is called before A and B although it was added
    // last.
    EXPECT_TRUE(s.AddObserver(&c, false));
    s.Ping(1);
    EXPECT_EQ(log, (std::vector<std::string>{"C:1", "A:1", "B:1"}));
    ASSERT_EQ(a.Subjects().size(), 1u);
    EXPECT_EQ(a.Subjects()[0], &s);
}

TEST(Observer, AddingTwiceKeepsOneEntryAndCallsTheHookOnce) {
    std::vector<std::string> log;
    Subject s;
    Listener a("A", &log);
    EXPECT_TRUE(s.AddObserver(&a));
    EXPECT_FALSE(s.AddObserver(&a));
    // Asking for the front does not get round the duplicate check: the call is refused and the
    // list keeps one entry.
    EXPECT_FALSE(s.AddObserver(&a, false));
    EXPECT_EQ(s.ObserverCount(), 1u);
    EXPECT_EQ(s.added.size(), 1u);
    EXPECT_EQ(a.Subjects().size(), 1u);
    s.Ping(7);
    EXPECT_EQ(log, (std::vector<std::string>{"A:7"}));
}

TEST(Observer, RemovingKeepsTheOthersInOrderAndRemovingAStrangerDoesNothing) {
    std::vector<std::string> log;
    Subject s;
    Listener a("A", &log), b("B", &log), c("C", &log), stranger("X", &log);
    s.AddObserver(&a);
    s.AddObserver(&b);
    s.AddObserver(&c);
    EXPECT_FALSE(s.RemoveObserver(&stranger));
    // The hook does not run for an observer that was not in the list.
    EXPECT_TRUE(s.removed.empty());
    EXPECT_TRUE(s.RemoveObserver(&b));
    EXPECT_EQ(s.removed, (std::vector<IListener*>{&b}));
    EXPECT_TRUE(b.Subjects().empty());
    s.Ping(2);
    EXPECT_EQ(log, (std::vector<std::string>{"A:2", "C:2"}));
}

TEST(Observer, DestroyedObserverLeavesEverySubjectAndEachHookRunsOnce) {
    std::vector<std::string> log;
    Subject s1, s2;
    Listener keep("K", &log);
    s1.AddObserver(&keep);
    {
        auto gone = std::make_unique<Listener>("G", &log);
        s1.AddObserver(gone.get());
        s2.AddObserver(gone.get());
        ASSERT_EQ(gone->Subjects().size(), 2u);
    }
    EXPECT_EQ(s1.ObserverCount(), 1u);
    EXPECT_EQ(s2.ObserverCount(), 0u);
    // Destroying the listener runs the remove hook on both subjects, once apiece, just as an
    // explicit removal would.
    EXPECT_EQ(s1.removed.size(), 1u);
    EXPECT_EQ(s2.removed.size(), 1u);
    // Under AddressSanitizer a dangling entry would be caught here.
    s1.Ping(3);
    s2.Ping(3);
    EXPECT_EQ(log, (std::vector<std::string>{"K:3"}));
}

TEST(Observer, DestroyedSubjectLeavesObserversWithoutItAndCallsNobody) {
    std::vector<std::string> log;
    Listener a("A", &log), b("B", &log);
    Subject survivor;
    survivor.AddObserver(&a);
    {
        // Dies while A is linked to two subjects, so A must lose this one and keep the survivor.
        Subject s;
        s.AddObserver(&a);
        s.AddObserver(&b);
        ASSERT_EQ(a.Subjects().size(), 2u);
    }
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(a.Subjects().size(), 1u);
    EXPECT_EQ(a.Subjects()[0], &survivor);
    EXPECT_TRUE(b.Subjects().empty());
    // Detaching afterwards touches only the living subject.
    a.DetachAll();
    EXPECT_EQ(survivor.ObserverCount(), 0u);
    // DetachAll goes through the remove hook on the subject's side.
    EXPECT_EQ(survivor.removed.size(), 1u);
}

TEST(Observer, RemoveAllObserversUnlinksBothSidesWithoutHooks) {
    std::vector<std::string> log;
    Subject s;
    Listener a("A", &log), b("B", &log);
    s.AddObserver(&a);
    s.AddObserver(&b);
    s.RemoveAllObservers();
    EXPECT_EQ(s.ObserverCount(), 0u);
    // Unlike RemoveObserver and DetachAll, this clears the list without running the remove hook; a
    // subject that does its cleanup there gets no call.
    EXPECT_TRUE(s.removed.empty());
    EXPECT_TRUE(a.Subjects().empty());
    EXPECT_TRUE(b.Subjects().empty());
}

TEST(Observer, RefusesAnObserverThatCannotKeepItsSideOfTheLink) {
    Subject s;
    LoneListener lone;
    // The object has no list of subjects and could not unlink itself when destroyed, so it is
    // refused before it enters the list or reaches the hook.
    EXPECT_FALSE(s.AddObserver(&lone));
    EXPECT_EQ(s.ObserverCount(), 0u);
    EXPECT_TRUE(s.added.empty());
}

}  // namespace
