#include "scan/paths.h"

#include <cstring>
#include <functional>

namespace scan {

namespace {
constexpr size_t kBlock = size_t{1} << 20;
}

size_t PathList::push(std::string_view s) {
  if (s.size() > block_left_) {
    size_t n = s.size() > kBlock ? s.size() : kBlock;
    blocks_.emplace_back(new char[n]);
    block_at_ = blocks_.back().get();
    block_left_ = n;
  }
  if (!s.empty()) std::memcpy(block_at_, s.data(), s.size());
  views_.emplace_back(block_at_, s.size());
  block_at_ += s.size();
  block_left_ -= s.size();
  return views_.size() - 1;
}

void PathList::clear() {
  views_.clear();
  views_.shrink_to_fit();
  blocks_.clear();
  blocks_.shrink_to_fit();
  block_left_ = 0;
  block_at_ = nullptr;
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
    h ^= h >> 29;
  }
  for (; i < s.size(); ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

void PathSet::grow() {
  size_t n = slots_.empty() ? 1024 : slots_.size() * 2;
  std::vector<uint64_t> fresh(n, 0);
  size_t mask = n - 1;
  for (uint64_t slot : slots_) {
    if (!slot) continue;
    uint32_t idx = static_cast<uint32_t>(slot) - 1;
    size_t pos = hash(list_[idx]) & mask;
    while (fresh[pos]) pos = (pos + 1) & mask;
    fresh[pos] = slot;
  }
  slots_.swap(fresh);
}

size_t PathSet::probe(std::string_view s, uint64_t h) const {
  const uint64_t tag = h >> 32;
  const size_t mask = slots_.size() - 1;
  size_t pos = h & mask;
  while (uint64_t slot = slots_[pos]) {
    if ((slot >> 32) == tag && list_[static_cast<uint32_t>(slot) - 1] == s) return pos;
    pos = (pos + 1) & mask;
  }
  return pos;
}

size_t PathSet::insert(std::string_view s, bool* added) {
  if ((list_.size() + 1) * 2 > slots_.size()) grow();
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
  if (slots_.empty()) return std::nullopt;
  const uint64_t slot = slots_[probe(s, hash(s))];
  if (slot == 0) return std::nullopt;
  return static_cast<uint32_t>(slot) - 1;
}

}  // namespace scan
