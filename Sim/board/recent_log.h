// A bounded record of a run's most recent entries, for the board's inspection logs.
#pragma once

#include <cstddef>
#include <vector>

namespace sim {

// A record of a run that keeps only its most recent entries, so it cannot grow with the run's
// length: size() counts every entry since clear(); begin()..end() walk the entries kept, which
// are all of them until more than `keep` were added, and at least the last `keep` after that.
template <class T> class RecentLog {
  public:
    explicit RecentLog(size_t keep) : keep_(keep) {}
    void push_back(const T &v)
    {
        if (items_.size() >= 2 * keep_) {
            const size_t drop = items_.size() - keep_;
            items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(drop));
            dropped_ += drop;
        }
        items_.push_back(v);
    }
    void clear()
    {
        items_.clear();
        dropped_ = 0;
    }
    size_t size() const { return dropped_ + items_.size(); }
    size_t dropped() const { return dropped_; } // entries no longer kept, the oldest first
    typename std::vector<T>::const_iterator begin() const { return items_.begin(); }
    typename std::vector<T>::const_iterator end() const { return items_.end(); }

  private:
    size_t keep_;
    size_t dropped_ = 0;
    std::vector<T> items_;
};

} // namespace sim
