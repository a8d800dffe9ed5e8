// The duplicate counting against the plain statement-per-group counting it
// replaces: same counts on every record, writes only where a count changes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "scan/dupcount.h"
#include "scan_helpers.h"

namespace {

struct Row {
  std::optional<std::string> checksum;
  int64_t size = 0;
  std::optional<int64_t> dup;
  std::optional<std::string> tag;
};

struct Stored {
  std::optional<int64_t> dup;
  std::optional<std::string> tag;
  bool operator==(const Stored&) const = default;
};

void add(catalog::Db& db, const std::string& name, const Row& r) {
  catalog::Stmt st = db.prepare(
      "insert into target_file (tp_rowid, filename, pathname, hashchecksum, filesize, dup_count, scan_tag) "
      "values (1, ?, '/d/', ?, ?, ?, ?)");
  st.bind(1, name);
  if (r.checksum) st.bind(2, *r.checksum); else st.bind_null(2);
  st.bind(3, r.size);
  if (r.dup) st.bind(4, *r.dup); else st.bind_null(4);
  if (r.tag) st.bind(5, *r.tag); else st.bind_null(5);
  st.run();
}

std::map<std::string, Stored> stored(catalog::Db& db) {
  std::map<std::string, Stored> out;
  catalog::Stmt q = db.prepare("select filename, dup_count, scan_tag from target_file");
  while (q.step()) out[q.col_text(0)] = {q.col_opt_int(1), q.col_opt_text(2)};
  return out;
}

// The counting as one update per group, then the stamp-based reset.
void reference_count(catalog::Db& db, int64_t min, const std::string& stamp) {
  std::vector<std::pair<std::string, int64_t>> groups;
  catalog::Stmt q = db.prepare(
      "select hashchecksum, count(hashchecksum) cm from target_file where filesize >= ? and hashchecksum not NULL "
      "group by hashchecksum having cm > 1");
  q.bind(1, min);
  while (q.step()) groups.emplace_back(q.col_text(0), q.col_int(1));
  catalog::Stmt up = db.prepare("update target_file set dup_count = ?, scan_tag = ? where hashchecksum = ?");
  for (const auto& [h, n] : groups) {
    up.reset();
    up.bind(1, n).bind(2, stamp).bind(3, h).run();
  }
  catalog::Stmt reset = db.prepare(
      "update target_file set dup_count = 1 where scan_tag <> ? and dup_count > 1 and filesize >= ? and "
      "hashchecksum not NULL");
  reset.bind(1, stamp).bind(2, min).run();
}

class DupCountTest : public ::testing::Test {
 protected:
  scantest::Catalogue cat;
  catalog::Db& db = cat.db;
  Stored of(const std::string& name) { return stored(db).at(name); }
};

const std::string kA(128, 'a');
const std::string kB(128, 'b');

}  // namespace

// Random catalogues of earlier countings, deletions and changed minimum sizes:
// every record ends with the count the plain counting gives it, and the stamp
// it gives wherever the count changed or the record had none.
// Read on one connection and split over several (as a large catalogue is);
// small ones, and a few of thousands of records, which are written in
// several stretches between records that keep their counts; and with rowids
// at both ends of their range, which the shares must cover without a gap.
TEST_F(DupCountTest, CountsEqualThePlainCountingOnRandomCatalogues) {
  for (bool far : {false, true})
  for (int scale : {1, 40})
  for (int threads : {0, 1, 3})
  for (unsigned seed = 1; seed <= (scale == 1 ? 30u : 4u); ++seed) {
    SCOPED_TRACE(seed);
    SCOPED_TRACE(threads);
    SCOPED_TRACE(scale);
    SCOPED_TRACE(far);
    db.exec("delete from target_file");
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // kA and the one after it differ only in their last digit, far past the
    // part of a digest that serves as its hash.
    const std::vector<std::string> checksums = {kA, std::string(127, 'a') + "b", kB, std::string(127, 'c') + "d",
                                                "error", "ABC", "abc", std::string(128, 'A'), std::string(128, 'f')};
    const int rows = (40 + pick(80)) * scale;
    db.exec("BEGIN");
    for (int i = 0; i < rows; ++i) {
      Row r;
      if (pick(8)) r.checksum = checksums[static_cast<size_t>(pick(static_cast<int>(checksums.size())))];
      r.size = pick(20);
      if (pick(3)) r.dup = pick(5);
      if (pick(3)) r.tag = std::vector<std::string>{"old", "older", "now"}[static_cast<size_t>(pick(3))];
      add(db, "/d/f" + std::to_string(i), r);
    }
    if (far) {
      db.exec("update target_file set rowid = -9223372036854775807 where filename = '/d/f0'");
      db.exec("update target_file set rowid = 9223372036854775807 where filename = '/d/f1'");
    }
    db.exec("COMMIT");
    const int64_t min = pick(15);
    const auto before = stored(db);
    db.exec("BEGIN");
    reference_count(db, min, "now");
    const auto expected = stored(db);
    db.exec("ROLLBACK");
    scan::count_duplicates(db, min, "now", {}, threads);
    const auto got = stored(db);
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [name, want] : expected) {
      SCOPED_TRACE(name);
      const Stored& was = before.at(name);
      EXPECT_EQ(got.at(name).dup, want.dup);
      if (got.at(name).dup != was.dup && want.tag == "now" && got.at(name).dup != 1) {
        EXPECT_EQ(got.at(name).tag, "now");
      } else if (got.at(name).dup == was.dup && was.tag) {
        EXPECT_EQ(got.at(name).tag, was.tag) << "an unchanged count is not rewritten";
      }
    }
  }
}

TEST_F(DupCountTest, UnchangedGroupsAreNotRewrittenAndVanishedOnesStillGoBackToOne) {
  add(db, "/d/a", {kA, 10, {}, {}});
  add(db, "/d/b", {kA, 10, {}, {}});
  add(db, "/d/c", {kB, 10, {}, {}});
  add(db, "/d/d", {kB, 10, {}, {}});
  EXPECT_EQ(scan::count_duplicates(db, 1, "first"), 2);
  EXPECT_EQ(of("/d/a"), (Stored{2, "first"}));
  EXPECT_EQ(scan::count_duplicates(db, 1, "second"), 2);
  EXPECT_EQ(of("/d/a"), (Stored{2, "first"})) << "a group whose count stays keeps its records untouched";
  db.exec("delete from target_file where filename = '/d/b'");
  add(db, "/d/e", {kB, 10, {}, {}});
  EXPECT_EQ(scan::count_duplicates(db, 1, "third"), 1);
  EXPECT_EQ(of("/d/a"), (Stored{1, "first"})) << "its group is gone although its stamp is old";
  EXPECT_EQ(of("/d/c"), (Stored{3, "third"}));
  EXPECT_EQ(of("/d/e"), (Stored{3, "third"}));
}

TEST_F(DupCountTest, ACountWithoutStampGetsOneSoThatItCanBeResetLater) {
  add(db, "/d/a", {kA, 10, 2, {}});
  add(db, "/d/b", {kA, 10, 2, {}});
  scan::count_duplicates(db, 1, "first");
  EXPECT_EQ(of("/d/a"), (Stored{2, "first"}));
  db.exec("delete from target_file where filename = '/d/b'");
  scan::count_duplicates(db, 1, "second");
  EXPECT_EQ(of("/d/a"), (Stored{1, "first"}));
}

TEST_F(DupCountTest, ValuesGroupAsSqlComparesThem) {
  // Upper-case digits are another text than the lower-case digest they spell.
  add(db, "/d/lower1", {kA, 5, {}, {}});
  add(db, "/d/lower2", {kA, 5, {}, {}});
  add(db, "/d/upper1", {std::string(128, 'A'), 5, {}, {}});
  add(db, "/d/upper2", {std::string(128, 'A'), 5, {}, {}});
  add(db, "/d/upper3", {std::string(128, 'A'), 5, {}, {}});
  add(db, "/d/err1", {"error", 5, {}, {}});
  add(db, "/d/err2", {"error", 5, {}, {}});
  add(db, "/d/lone", {kB, 5, {}, {}});
  EXPECT_EQ(scan::count_duplicates(db, 0, "s"), 3);
  auto got = stored(db);
  EXPECT_EQ(got.at("/d/lower1").dup, 2);
  EXPECT_EQ(got.at("/d/upper3").dup, 3);
  EXPECT_EQ(got.at("/d/err2").dup, 2);
  EXPECT_FALSE(got.at("/d/lone").dup.has_value());
}

TEST_F(DupCountTest, ProgressFollowsGroupsWhoseRecordsAreAllWritten) {
  // The second copies come after all first copies: no group is complete
  // before the last half of the table.
  db.exec("BEGIN");
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 2000; ++i) {
      std::string h = scantest::sha512_hex(std::to_string(i));
      add(db, "/d/" + std::to_string(pass) + "_" + std::to_string(i), {h, 1, {}, {}});
    }
  db.exec("COMMIT");
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    db.exec("update target_file set dup_count = NULL, scan_tag = NULL");
    std::vector<std::pair<int64_t, int64_t>> calls;
    std::vector<int64_t> written_then;
    scan::count_duplicates(
        db, 0, "s",
        [&](int64_t k, int64_t n) {
          calls.emplace_back(k, n);
          written_then.push_back(db.query_int("select count(*) from target_file where dup_count = 2").value_or(-1));
        },
        threads);
    EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{1000, 2000}, {2000, 2000}}));
    ASSERT_EQ(written_then.size(), 2u);
    EXPECT_GE(written_then[0], 2000 + 1000) << "a group counts as done once all its records are written";
    EXPECT_EQ(written_then[1], 4000);
  }
}
