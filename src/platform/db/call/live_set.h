// The live objects of one kind (sessions, a session's cursors), owned by
// the set.
//
// The call interface hands the caller plain addresses in its areas, and a
// caller may come back with an area that was closed, logged off or never
// opened.  Every object that is live is held here, so an address is
// followed only after the set has confirmed that it is one of its members;
// an object ends when the set gives it up (release), never behind its back.
// The set is safe to ask from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vdb {

template <class T>
class LiveSet {
 public:
  LiveSet() = default;
  LiveSet(const LiveSet&) = delete;
  LiveSet& operator=(const LiveSet&) = delete;

  // Takes `object` into the set; answers its address.
  T* adopt(std::unique_ptr<T> object) {
    T* p = object.get();
    std::lock_guard<std::mutex> lock(m_);
    members_.emplace(p, std::move(object));
    return p;
  }

  // Takes `p` out of the set and hands it over (the caller's unique_ptr
  // ends it); null when `p` is no member.
  std::unique_ptr<T> release(const T* p) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = members_.find(p);
    if (it == members_.end()) return nullptr;
    std::unique_ptr<T> object = std::move(it->second);
    members_.erase(it);
    return object;
  }

  // True while `p` is a member.
  bool contains(const T* p) const {
    std::lock_guard<std::mutex> lock(m_);
    return members_.count(p) != 0;
  }

  // True when `pred` holds for a member; pred runs under the set's lock.
  template <class Pred>
  bool any_of(Pred pred) const {
    std::lock_guard<std::mutex> lock(m_);
    for (const auto& [p, object] : members_)
      if (pred(*object)) return true;
    return false;
  }

  // Some member, or null when the set is empty.
  T* any() const {
    std::lock_guard<std::mutex> lock(m_);
    return members_.empty() ? nullptr : members_.begin()->second.get();
  }

  // Number of members.
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(m_);
    return members_.size();
  }

 private:
  mutable std::mutex m_;                                      // guards members_
  std::unordered_map<const T*, std::unique_ptr<T>> members_;  // the live objects, by address
};

}  // namespace vdb
