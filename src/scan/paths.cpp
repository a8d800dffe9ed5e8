/*
 * Packs path texts into large blocks, lists them as views and finds them through a hash table of
 * list indexes. PathSet hashes a text, probes slots_ and pushes only new texts into its PathList,
 * which has TextBlocks copy the bytes. A slot knows its text only by index, so slots and list must
 * change together. Bulk append sizes the table first, lets threads claim slots, renumbers the
 * survivors and only then moves the list in. No lock guards a set, so nothing else may use it
 * while it changes.
 */
#include "scan/paths.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

namespace scan {

namespace {

constexpr size_t kBlock = size_t{1} << 20;
// Texts from which an append shares the table's filling among threads.
constexpr size_t kParallelFrom = 65536;

}  // namespace

void for_slices(size_t n, int threads, const std::function<void(size_t, size_t)>& body) {
  if (threads <= 1 || n < 2) {
    body(0, n);
    return;
  }
  std::vector<std::thread> pool;
  // The + 1 keeps the step above zero when n < threads and covers the remainder: n = 10 on 4
  // threads gives a step of 3 and slices of 3, 3, 3 and 1. Small n may need fewer slices than
  // threads.
  const size_t step = n / static_cast<size_t>(threads) + 1;
  for (size_t from = 0; from < n; from += step) {
    const size_t to = std::min(n, from + step);
    try {
      pool.emplace_back([&body, from, to] { body(from, to); });
    } catch (const std::system_error&) {
      body(from, to);  // no thread to be had: this one does the slice
    }
  }
  for (auto& th : pool) th.join();
}

std::string_view TextBlocks::store(std::string_view s) {
  // A text is never split: when it does not fit, the rest of the open block is given up.
  if (s.size() > left_) {
    size_t n = s.size() > kBlock ? s.size() : kBlock;
    blocks_.emplace_back(new char[n]);
    at_ = blocks_.back().get();
    left_ = n;
  }
  // An empty text may come before any block exists, when at_ is null and must not reach memcpy.
  if (!s.empty()) std::memcpy(at_, s.data(), s.size());
  std::string_view stored(at_, s.size());
  at_ += s.size();
  left_ -= s.size();
  return stored;
}

void TextBlocks::take(TextBlocks&& other) {
  if (blocks_.empty()) {
    *this = std::move(other);
  } else {
    // The open block stays the one that takes the next texts.
    for (auto& b : other.blocks_) blocks_.push_back(std::move(b));
  }
  // Also forgets other's write position, which would otherwise still point into a block owned
  // here.
  other.clear();
}

void TextBlocks::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  left_ = 0;
  at_ = nullptr;
}

size_t PathList::push(std::string_view s) {
  views_.push_back(texts_.store(s));
  return views_.size() - 1;
}

void PathList::clear() {
  views_.clear();
  views_.shrink_to_fit();
  texts_.clear();
}

void PathList::append(PathList&& other) {
  texts_.take(std::move(other.texts_));
  // The longer list's views stay where they are when it has room for both.
  if (views_.size() + other.views_.size() > views_.capacity() &&
      views_.size() + other.views_.size() <= other.views_.capacity()) {
    // With 10 views here at capacity 10 and 1000 in `other` at capacity 1024, ours go in front of
    // theirs and the vectors swap, so the order holds without a new allocation.
    other.views_.insert(other.views_.begin(), views_.begin(), views_.end());
    views_.swap(other.views_);
  } else {
    views_.insert(views_.end(), other.views_.begin(), other.views_.end());
  }
  other.clear();
}

void PathList::remove_marked(const std::vector<uint8_t>& marked) {
  // kept never passes i, so no view is overwritten before it is read. The bytes of dropped texts
  // stay in their blocks.
  size_t kept = 0;
  for (size_t i = 0; i < views_.size(); ++i)
    if (!marked[i]) views_[kept++] = views_[i];
  views_.resize(kept);
}

uint64_t PathSet::hash(std::string_view s) {
  // FNV-1a over 8-byte words, then a final mix: cheap and good enough for
  // paths, which share long prefixes.
  uint64_t h = 1469598103934665603ull ^ s.size();
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 1099511628211ull;
    // Multiplication carries only upwards; the shift brings high bits down to the low ones, which
    // choose the slot.
    h ^= h >> 29;
  }
  for (; i < s.size(); ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

void PathSet::grow() { rehash(slot_count_ == 0 ? 1024 : slot_count_ * 2, 1); }

void PathSet::rehash(size_t n, int threads) {
  std::unique_ptr<uint64_t[]> fresh(new uint64_t[n]);
  // Zeroed by slices: the first touch of a large table's pages is its cost.
  for_slices(n, threads, [&](size_t from, size_t to) { std::fill(fresh.get() + from, fresh.get() + to, 0); });
  // Works as a modulus only because n is a power of two: 1024 doubled as needed.
  size_t mask = n - 1;
  for (size_t i = 0; i < slot_count_; ++i) {
    const uint64_t slot = slots_[i];
    if (!slot) continue;
    uint32_t idx = static_cast<uint32_t>(slot) - 1;
    // The slot keeps just the upper half of the hash, so the position has to be computed from the
    // text again.
    size_t pos = hash(list_[idx]) & mask;
    while (fresh[pos]) pos = (pos + 1) & mask;
    fresh[pos] = slot;
  }
  slots_ = std::move(fresh);
  slot_count_ = n;
}

// Needs a table with at least one free slot, or the loop would not end; the callers see to that.
size_t PathSet::probe(std::string_view s, uint64_t h) const {
  const uint64_t tag = h >> 32;
  const size_t mask = slot_count_ - 1;
  size_t pos = h & mask;
  while (uint64_t slot = slots_[pos]) {
    if ((slot >> 32) == tag && list_[static_cast<uint32_t>(slot) - 1] == s) return pos;
    pos = (pos + 1) & mask;
  }
  return pos;
}

size_t PathSet::insert(std::string_view s, bool* added) {
  // Keeps the table at most half full: with 1024 slots, the 513th text doubles it. Growing comes
  // before the probe because it moves every position.
  if ((list_.size() + 1) * 2 > slot_count_) grow();
  const uint64_t h = hash(s);
  const size_t pos = probe(s, h);
  const bool is_new = slots_[pos] == 0;
  if (added) *added = is_new;
  if (!is_new) return static_cast<uint32_t>(slots_[pos]) - 1;
  size_t idx = list_.push(s);
  slots_[pos] = ((h >> 32) << 32) | (static_cast<uint64_t>(idx) + 1);
  return idx;
}

std::optional<size_t> PathSet::find(std::string_view s) const {
  if (slot_count_ == 0) return std::nullopt;
  const uint64_t slot = slots_[probe(s, hash(s))];
  if (slot == 0) return std::nullopt;
  return static_cast<uint32_t>(slot) - 1;
}

void PathSet::append(PathList&& more, int threads) {
  const size_t base = list_.size();
  const size_t m = more.size();
  if (m == 0) return;
  // One thread per 16384 texts at most: 65536 texts use up to 4.
  const int t = m < kParallelFrom ? 1 : std::max(1, std::min(threads, static_cast<int>(m / (kParallelFrom / 4))));
  size_t n = slot_count_ == 0 ? 1024 : slot_count_;
  while ((base + m + 1) * 2 > n) n *= 2;
  // Room for the case that every text is new, since the table cannot be replaced while threads
  // fill it.
  if (n != slot_count_) rehash(n, t);
  const size_t mask = n - 1;
  // Each new text takes its index in `more`, offset by `base`, until the end:
  // of equal texts the lowest index keeps the slot, so the result is that of
  // inserting them in order, whichever thread gets there first.
  std::vector<uint8_t> dropped(m, 0);
  auto text = [&](size_t idx) { return idx < base ? list_[idx] : more[idx - base]; };
  auto place = [&](size_t j) {
    const std::string_view s = more[j];
    const uint64_t h = hash(s);
    const uint64_t tag = h >> 32;
    const uint64_t mine = (tag << 32) | (static_cast<uint64_t>(base + j) + 1);
    size_t pos = h & mask;
    for (;;) {
      std::atomic_ref<uint64_t> slot(slots_[pos]);
      uint64_t cur = slot.load(std::memory_order_acquire);
      if (cur == 0) {
        if (slot.compare_exchange_strong(cur, mine, std::memory_order_acq_rel)) return;
        // Another thread took the slot; read it again, as it may now hold an equal text.
        continue;
      }
      const size_t other = static_cast<uint32_t>(cur) - 1;
      if ((cur >> 32) == tag && text(other) == s) {
        if (other < base + j) {
          dropped[j] = 1;
          return;
        }
        if (slot.compare_exchange_strong(cur, mine, std::memory_order_acq_rel)) {
          // The displaced index is above base + j, so it belongs to `more` and the subtraction
          // cannot wrap. Base 10, j = 2 and a slot held by 15 marks dropped[5].
          dropped[other - base] = 1;
          return;
        }
        continue;
      }
      // A claimed slot is never freed and only passes between equal texts, so going past it stays
      // valid.
      pos = (pos + 1) & mask;
    }
  };
  for_slices(m, t, [&](size_t from, size_t to) {
    for (size_t j = from; j < to; ++j) place(j);
  });
  std::vector<uint32_t> renumbered;
  // With base 10 and the second of four texts dropped, the others become 10, 11 and 12.
  for (size_t j = 0, k = base; j < m; ++j) {
    if (!dropped[j]) {
      if (!renumbered.empty()) renumbered[j] = static_cast<uint32_t>(k);
      ++k;
    } else if (renumbered.empty()) {
      // The first text dropped: the later ones move down.
      renumbered.resize(m);
      for (size_t i = 0; i < j; ++i) renumbered[i] = static_cast<uint32_t>(base + i);
    }
  }
  if (!renumbered.empty()) {
    for_slices(slot_count_, t, [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) {
        const uint64_t slot = slots_[i];
        const size_t idx = static_cast<uint32_t>(slot) - 1;
        // A free slot wraps to a huge idx, hence the test of slot itself; indexes below base keep
        // their place.
        if (slot && idx >= base) slots_[i] = (slot >> 32 << 32) | (static_cast<uint64_t>(renumbered[idx - base]) + 1);
      }
    });
    more.remove_marked(dropped);
  }
  list_.append(std::move(more));
}

}  // namespace scan
