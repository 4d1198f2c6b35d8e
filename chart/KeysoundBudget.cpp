#include "chart/KeysoundBudget.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <queue>
#include <tuple>

namespace sorivanta {

namespace {

enum class Axis { Velocity, Length };

// A group of items that play one keysound; stored at the index of its first item (its root).
struct Cluster {
    int32_t representative = 0;  // the item whose keysound the group plays
    int64_t uses = 0;
    // The ranges cover every item of the group, not just the representative, so a chain of small
    // merges cannot creep past a stage's cap.
    int32_t minVelocity = 0;
    int32_t maxVelocity = 0;
    int64_t minLength192 = 0;
    int64_t maxLength192 = 0;
    int32_t previous = -1;  // neighbours along the axis of the running stage; -1: none
    int32_t next = -1;
    uint32_t version = 0;  // counts merges, so that a stale candidate is recognised
};

struct Candidate {
    double cost;
    int32_t left;
    int32_t right;
    uint32_t leftVersion;
    uint32_t rightVersion;
    // Ties on cost fall to the lower root indices, so the plan does not depend on how the heap
    // arranges equal costs.
    bool operator>(const Candidate& other) const {
        return std::tie(cost, left, right) > std::tie(other.cost, other.left, other.right);
    }
};

class Merger {
  public:
    // The items are held by reference, so they must outlive the Merger.
    explicit Merger(const std::vector<BudgetItem>& items) : m_items(items), m_parent(items.size()) {
        std::iota(m_parent.begin(), m_parent.end(), 0);
        m_clusters.resize(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            Cluster& cluster = m_clusters[i];
            cluster.representative = static_cast<int32_t>(i);
            cluster.uses = items[i].uses;
            cluster.minVelocity = cluster.maxVelocity = items[i].velocity;
            cluster.minLength192 = cluster.maxLength192 = items[i].length192;
        }
        m_count = static_cast<int32_t>(items.size());
    }

    int32_t count() const { return m_count; }

    int32_t root(int32_t item) {
        // Each step points the item at its grandparent, which shortens later walks; a root is its
        // own parent, so the double lookup also holds just below the top.
        while (m_parent[static_cast<size_t>(item)] != item) {
            const int32_t up = m_parent[static_cast<size_t>(m_parent[static_cast<size_t>(item)])];
            m_parent[static_cast<size_t>(item)] = up;
            item = up;
        }
        return item;
    }
    const Cluster& cluster(int32_t root) const { return m_clusters[static_cast<size_t>(root)]; }

    // Merges neighbours along the axis, the least change first, while more than budget are left
    // and a merge changes no more than cap.
    void runStage(Axis axis, double cap, int32_t budget) {
        if (m_count <= budget) return;
        std::vector<int32_t> roots;
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (m_parent[i] == static_cast<int32_t>(i)) roots.push_back(static_cast<int32_t>(i));
        }
        // Neighbours share instrument, pitch and the other axis, and follow each other along this one.
        auto order = [&](int32_t root) {
            const BudgetItem& item = m_items[static_cast<size_t>(cluster(root).representative)];
            const int64_t other = axis == Axis::Velocity ? item.length192 : item.velocity;
            const int64_t along = axis == Axis::Velocity ? item.velocity : item.length192;
            return std::make_tuple(item.instrument, item.pitch, item.chord, other, along, root);
        };
        std::sort(roots.begin(), roots.end(), [&](int32_t a, int32_t b) { return order(a) < order(b); });
        std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> candidates;
        for (size_t i = 0; i < roots.size(); ++i) {
            Cluster& current = m_clusters[static_cast<size_t>(roots[i])];
            current.previous = current.next = -1;
            if (i == 0) continue;
            const auto a = order(roots[i - 1]);
            const auto b = order(roots[i]);
            if (std::get<0>(a) != std::get<0>(b) || std::get<1>(a) != std::get<1>(b) ||
                std::get<2>(a) != std::get<2>(b) || std::get<3>(a) != std::get<3>(b))
                continue;
            current.previous = roots[i - 1];
            m_clusters[static_cast<size_t>(roots[i - 1])].next = roots[i];
        }
        for (int32_t r : roots) {
            if (cluster(r).next >= 0) push(candidates, axis, r, cluster(r).next);
        }
        while (m_count > budget && !candidates.empty()) {
            const Candidate top = candidates.top();
            if (top.cost > cap) break;
            candidates.pop();
            const Cluster& left = cluster(top.left);
            const Cluster& right = cluster(top.right);
            if (m_parent[static_cast<size_t>(top.left)] != top.left ||
                m_parent[static_cast<size_t>(top.right)] != top.right || left.version != top.leftVersion ||
                right.version != top.rightVersion || left.next != top.right) {
                continue;
            }
            merge(top.left, top.right);
            const Cluster& merged = cluster(top.left);
            if (merged.previous >= 0) push(candidates, axis, merged.previous, top.left);
            if (merged.next >= 0) push(candidates, axis, top.left, merged.next);
        }
    }

  private:
    static double cost(Axis axis, const Cluster& a, const Cluster& b) {
        if (axis == Axis::Velocity)
            return std::max(a.maxVelocity, b.maxVelocity) - std::min(a.minVelocity, b.minVelocity);
        // Lengths 48 and 36 cost 12 / 48 = 0.25. The floor of 1 keeps two zero lengths from
        // dividing by zero.
        const int64_t longest = std::max(a.maxLength192, b.maxLength192);
        const int64_t shortest = std::min(a.minLength192, b.minLength192);
        return static_cast<double>(longest - shortest) / static_cast<double>(std::max<int64_t>(longest, 1));
    }

    void push(std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>>& candidates, Axis axis,
              int32_t left, int32_t right) {
        candidates.push({cost(axis, cluster(left), cluster(right)), left, right, cluster(left).version,
                         cluster(right).version});
    }

    // right joins left; the keysound more notes play stands for both (the earlier on a tie).
    void merge(int32_t left, int32_t right) {
        Cluster& a = m_clusters[static_cast<size_t>(left)];
        Cluster& b = m_clusters[static_cast<size_t>(right)];
        m_parent[static_cast<size_t>(right)] = left;
        // The representatives' own uses are compared, not the group sums: a group of 5 and 4 uses
        // is still taken over by an item with 6. The left root survives either way, so root and
        // representative can be different items.
        const int64_t aUses = m_items[static_cast<size_t>(a.representative)].uses;
        const int64_t bUses = m_items[static_cast<size_t>(b.representative)].uses;
        if (bUses > aUses || (bUses == aUses && b.representative < a.representative))
            a.representative = b.representative;
        a.uses += b.uses;
        a.minVelocity = std::min(a.minVelocity, b.minVelocity);
        a.maxVelocity = std::max(a.maxVelocity, b.maxVelocity);
        a.minLength192 = std::min(a.minLength192, b.minLength192);
        a.maxLength192 = std::max(a.maxLength192, b.maxLength192);
        a.next = b.next;
        if (b.next >= 0) m_clusters[static_cast<size_t>(b.next)].previous = left;
        ++a.version;
        ++b.version;
        --m_count;
    }

    const std::vector<BudgetItem>& m_items;
    std::vector<int32_t> m_parent;
    std::vector<Cluster> m_clusters;
    int32_t m_count = 0;
};

}  // namespace

BudgetPlan planKeysoundBudget(const std::vector<BudgetItem>& items, int32_t budget) {
    BudgetPlan plan;
    const auto count = static_cast<int32_t>(items.size());
    if (count <= budget) {
        plan.fits = true;
        plan.kept.resize(items.size());
        std::iota(plan.kept.begin(), plan.kept.end(), 0);
        plan.keptIndex = plan.kept;
        return plan;
    }
    Merger merger(items);
    constexpr double kAnyLength = std::numeric_limits<double>::infinity();
    merger.runStage(Axis::Velocity, kVelocityStep, budget);
    merger.runStage(Axis::Length, kLengthTolerance, budget);
    // 127 admits any span of MIDI velocities. Groups are neighbours only when their
    // representatives agree exactly on the other axis, so the count can stay above budget even
    // after the uncapped stage.
    merger.runStage(Axis::Velocity, 127, budget);
    merger.runStage(Axis::Length, kAnyLength, budget);
    plan.fits = merger.count() <= budget;

    // The keysounds left keep the order of their first note.
    std::vector<int32_t> keptOfItem(items.size(), -1);
    for (int32_t i = 0; i < count; ++i) {
        // One item per group passes. With budget 1, velocities 100 (2 uses) and 108 (5 uses),
        // otherwise alike, give kept {1}, keptIndex {0, 0} and a largest velocity change of 8.
        if (merger.cluster(merger.root(i)).representative == i) {
            keptOfItem[static_cast<size_t>(i)] = static_cast<int32_t>(plan.kept.size());
            plan.kept.push_back(i);
        }
    }
    plan.keptIndex.resize(items.size());
    // This needs its own pass, since a representative can come after items it plays for.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t representative = merger.cluster(merger.root(i)).representative;
        plan.keptIndex[static_cast<size_t>(i)] = keptOfItem[static_cast<size_t>(representative)];
        const BudgetItem& item = items[static_cast<size_t>(i)];
        const BudgetItem& kept = items[static_cast<size_t>(representative)];
        plan.largestVelocityChange =
            std::max(plan.largestVelocityChange, std::abs(int32_t{item.velocity} - int32_t{kept.velocity}));
        plan.largestLength192Change =
            std::max<int64_t>(plan.largestLength192Change, std::llabs(item.length192 - kept.length192));
    }
    plan.mergedCount = count - static_cast<int32_t>(plan.kept.size());
    return plan;
}

}  // namespace sorivanta
