// Compact storage for the very long path lists of a scan (a million paths and
// more): the texts live in large shared blocks, lists hold views into them,
// and the set is an open-addressing table of indexes, so one path costs about
// its length plus 30 bytes instead of a heap node per string.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scan {

// Append-only storage of texts in large blocks; a stored text stays where it
// is while the storage lives.
class TextBlocks {
 public:
  TextBlocks() = default;
  TextBlocks(TextBlocks&& other) noexcept { *this = std::move(other); }
  TextBlocks& operator=(TextBlocks&& other) noexcept {
    if (this == &other) return *this;
    blocks_ = std::move(other.blocks_);
    left_ = std::exchange(other.left_, 0);
    at_ = std::exchange(other.at_, nullptr);
    return *this;
  }

  std::string_view store(std::string_view s);
  // Keeps the blocks of `other` alive too; their texts do not move.
  void take(TextBlocks&& other);
  void clear();

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t left_ = 0;
  char* at_ = nullptr;
};

// An append-only list of texts; views stay valid while the list lives.
class PathList {
 public:
  PathList() = default;
  PathList(PathList&&) noexcept = default;
  PathList& operator=(PathList&&) noexcept = default;
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;

  size_t push(std::string_view s);
  std::string_view operator[](size_t i) const { return views_[i]; }
  size_t size() const { return views_.size(); }
  bool empty() const { return views_.empty(); }
  void clear();
  auto begin() const { return views_.begin(); }
  auto end() const { return views_.end(); }

  // Lists texts without copying them: the list keeps `texts` from now on,
  // and push_stored() appends a view into storage the list keeps.
  void adopt(TextBlocks&& texts) { texts_.take(std::move(texts)); }
  void push_stored(std::string_view s) { views_.push_back(s); }
  void reserve(size_t n) { views_.reserve(n); }
  // Moves the texts of `other` to the end of this list, in their order.
  void append(PathList&& other);
  // Drops the texts i with marked[i] != 0, keeping the order of the rest.
  void remove_marked(const std::vector<uint8_t>& marked);

 private:
  TextBlocks texts_;
  std::vector<std::string_view> views_;
};

// A list whose texts are unique: insert() tells whether a text is new.
class PathSet {
 public:
  PathSet() = default;
  PathSet(PathSet&& other) noexcept { *this = std::move(other); }
  PathSet& operator=(PathSet&& other) noexcept {
    if (this == &other) return *this;
    list_ = std::move(other.list_);
    slots_ = std::move(other.slots_);
    slot_count_ = std::exchange(other.slot_count_, 0);
    return *this;
  }

  // Index of `s`, adding it when it is not there yet; `added` says which.
  size_t insert(std::string_view s, bool* added = nullptr);
  std::optional<size_t> find(std::string_view s) const;
  // Inserts the texts of `more` in their order, with the result of insert()
  // one by one (a text already there, or met earlier in `more`, is dropped),
  // spreading the work over up to `threads` threads.
  void append(PathList&& more, int threads);
  bool contains(std::string_view s) const { return find(s).has_value(); }
  std::string_view operator[](size_t i) const { return list_[i]; }
  size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const PathList& list() const { return list_; }

 private:
  static uint64_t hash(std::string_view s);
  // The slot holding `s`, or the free slot where it would go.
  size_t probe(std::string_view s, uint64_t h) const;
  void grow();
  void rehash(size_t slots, int threads);

  PathList list_;
  // Slot: high 32 bits a piece of the hash, low 32 bits index + 1 (0 = free).
  std::unique_ptr<uint64_t[]> slots_;
  size_t slot_count_ = 0;
};

// Runs body(from, to) over `threads` contiguous slices of [0, n), each on a
// thread of its own (on the calling thread alone when `threads` is 1).
void for_slices(size_t n, int threads, const std::function<void(size_t, size_t)>& body);

}  // namespace scan
