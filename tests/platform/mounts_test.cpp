// The drive row's mount points, read from a mount table.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/mounts.h"
#include "platform/platform.h"

namespace {

struct Line {
  const char* text;
  const char* listed;  // the mount point the drive row shows for it, or nullptr
  // A bind duplicate is left out only beside what it duplicates: alone, it
  // is the one mount of its disk and is listed.
  bool duplicate = false;
};

// A desktop's table with the cases that must be left out, each beside a case
// that must stay.
const Line kTable[] = {
    {"32 2 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw", "/"},
    {"26 32 0:24 / /proc rw,relatime - proc proc rw", nullptr},
    {"27 32 0:25 / /sys rw,relatime - sysfs sysfs rw", nullptr},
    {"28 32 0:9 / /dev rw,relatime - devtmpfs devtmpfs rw,size=1k", nullptr},
    {"31 28 0:28 / /dev/pts rw,relatime - devpts devpts rw", nullptr},
    {"46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw", nullptr},
    {"66 32 0:50 / /run/user/1000 rw,nosuid - tmpfs tmpfs rw", nullptr},
    // Optional fields before the separator, and a blank written as \040.
    {"60 32 8:17 / /media/user/USB\\040DISK rw,nosuid shared:40 master:3 - vfat /dev/sdb1 rw", "/media/user/USB DISK"},
    {"61 32 8:33 / /mnt/data rw - ext4 /dev/sdc1 rw", "/mnt/data"},
    // A part of /mnt/data bound elsewhere, and the same disk mounted twice.
    {"63 32 8:33 /projects /srv/projects rw - ext4 /dev/sdc1 rw", nullptr, true},
    {"64 32 8:33 / /mnt/again rw - ext4 /dev/sdc1 rw", nullptr, true},
    // Files of the root disk bound into place (as in a container).
    {"67 32 254:0 /var/lib/docker/containers/abc/hosts /etc/hosts rw - ext4 /dev/vda rw", nullptr, true},
    {"62 32 259:2 / /home rw,relatime shared:2 - btrfs /dev/nvme0n1p2 rw", "/home"},
    // A btrfs subvolume is the whole of what its disk shows here.
    {"68 32 0:45 /@data /data rw - btrfs /dev/sdd1 rw,subvol=/@data", "/data"},
    {"69 32 253:1 / /var/lib rw - xfs /dev/mapper/vg-var rw", "/var/lib"},
    {"65 32 7:3 / /snap/core20/1234 ro,nodev - squashfs /dev/loop3 ro", nullptr},
    {"70 32 0:60 / /mnt/cg rw - cgroup2 /dev/odd rw", nullptr},
    // A second disk mounted over /mnt/data: the place is listed once.
    {"71 61 8:49 / /mnt/data rw - ext4 /dev/sde1 rw", "/mnt/data"},
    {"not a mount table line", nullptr},
    {"", nullptr},
};

}  // namespace

TEST(Mounts, ParsesEveryFieldTheDriveRowUses) {
  auto m = platform::parse_mountinfo(
      "60 32 8:17 / /media/user/USB\\040DISK\\134x rw,nosuid shared:40 master:3 - vfat /dev/sdb1 rw\n"
      "garbage\n"
      "68 32 0:45 /@data /data rw - btrfs /dev/sdd1 rw,subvol=/@data");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].device, "8:17");
  EXPECT_EQ(m[0].root, "/");
  EXPECT_EQ(m[0].mount_point, "/media/user/USB DISK\\x");
  EXPECT_EQ(m[0].fstype, "vfat");
  EXPECT_EQ(m[0].source, "/dev/sdb1");
  EXPECT_EQ(m[1].root, "/@data");
  EXPECT_EQ(m[1].mount_point, "/data");
  EXPECT_EQ(m[1].fstype, "btrfs");
}

TEST(Mounts, DriveRowListsRootAndRealDisksOnceInPathOrder) {
  std::string table;
  std::vector<std::string> want;
  for (const auto& l : kTable) {
    table += l.text;
    table += "\n";
    if (l.listed) want.push_back(l.listed);
  }
  std::sort(want.begin(), want.end());
  want.erase(std::unique(want.begin(), want.end()), want.end());
  EXPECT_EQ(platform::drive_mount_points(platform::parse_mountinfo(table)), want);
  // Each line alone: "/" and, when it is listed, its mount point; the type
  // and source rules need no other line.
  for (const auto& l : kTable) {
    std::vector<std::string> one{"/"};
    if (l.listed && std::string(l.listed) != "/") one.push_back(l.listed);
    if (l.duplicate) one.push_back(platform::parse_mountinfo(l.text).at(0).mount_point);
    std::sort(one.begin(), one.end());
    EXPECT_EQ(platform::drive_mount_points(platform::parse_mountinfo(l.text)), one) << l.text;
  }
  EXPECT_EQ(platform::drive_mount_points({}), std::vector<std::string>{"/"}) << "no table: the root alone";
}

TEST(Mounts, ThisMachinesDrivesAreRealFolders) {
  auto drives = platform::drive_mounts();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front(), "/");
  EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end()));
  EXPECT_EQ(std::adjacent_find(drives.begin(), drives.end()), drives.end());
  for (const auto& d : drives) {
    EXPECT_TRUE(platform::is_folder(d)) << d;
    EXPECT_FALSE(platform::is_pseudo_filesystem(d)) << d;
  }
}
