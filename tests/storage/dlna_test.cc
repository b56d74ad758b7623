// dlna with Debian's minidlnad over a real disk: it takes the generated
// file, names itself after the router and finds the audio put on the disk.
// Debian's daemon has no check mode, so serving is the check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/storage/disk_box.h"

namespace storagetest {
namespace {

// A WAV of a few samples of silence, 8 kHz mono 8-bit.
std::string tiny_wav() {
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  std::string data(800, '\x80');
  std::string fmt = std::string("fmt ") + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(8000) + le32(8000) +
                    std::string("\x01\x00\x08\x00", 4);
  return "RIFF" + le32(static_cast<uint32_t>(4 + fmt.size() + 8 + data.size())) + "WAVE" + fmt + "data" +
         le32(static_cast<uint32_t>(data.size())) + data;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

class Dlna : public DiskBox {
 protected:
  void SetUp() override {
    DiskBox::SetUp();
    lan_client(client);
    box.set("router_name", "ostrel-media");
    box.set("dlna_enable", "1");
    box.set("dlna_shares", "/mnt/sda1>music>1 /mnt/sda1>/>6 /mnt/sda1>../../etc>1");
  }
  void TearDown() override {
    box.service({"dlna", "stop"});
    DiskBox::TearDown();
  }
  // A page of the media server as the LAN client gets it.
  std::string http(const std::string &path) {
    return client.run("curl -s --max-time 5 http://192.168.1.1:8200" + path).out;
  }
  sbx::Sandbox client;
};

TEST_F(Dlna, ServesTheRouterNameAndCountsTheAudioOnTheDisk) {
  sh("mkdir -p /tmp/files/music");
  box.write_file("/tmp/files/music/tone.wav", tiny_wav());
  plug_partitioned("dos", "ext4", 40, "/tmp/files");
  ASSERT_EQ(block_event("add", "/block/sda").status, 0);
  // Debian's daemon under the board's name, with the directories its
  // package would have made.
  sh("ln -sf /usr/sbin/minidlnad /usr/sbin/minidlna && mkdir -p /var/log/minidlna /run/minidlna");

  auto start = box.service({"dlna", "start"});
  ASSERT_EQ(start.status, 0) << start.err;
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/minidlna.conf"), "golden/minidlna.conf"));
  // Debian's minidlnad lacks only the board's keep_metadata options.
  std::string others;
  for (std::string_view l : lines_of(start.err))
    if (l.find("keep_metadata") == std::string_view::npos && l.find("option") != std::string_view::npos)
      others += std::string(l) + "\n";
  EXPECT_EQ(others, "") << start.err;
  EXPECT_NE(start.err.find("keep_metadata"), std::string::npos) << start.err;
  std::string desc, status;
  for (int i = 0; i < 100; i++) {
    desc = http("/rootDesc.xml");
    status = http("/");
    if (status.find("Audio files</td><td>1<") != std::string::npos) break;
    usleep(100000);
  }
  EXPECT_NE(desc.find("<friendlyName>ostrel-media</friendlyName>"), std::string::npos) << desc;
  EXPECT_NE(status.find("Audio files</td><td>1<"), std::string::npos) << status;

  ASSERT_EQ(box.service({"dlna", "stop"}).status, 0);
  EXPECT_NE(box.run("pidof minidlna").status, 0);
}

TEST_F(Dlna, RescanRunsTheBoardsUpdateOption) {
  box.recorder("minidlna");
  box.set("dlna_rescan", "1");
  ASSERT_EQ(box.service({"dlna_rescan", "start"}).status, 0);
  EXPECT_EQ(box.recorded("minidlna"),
            (std::vector<std::vector<std::string>>{{"minidlna", "-P", "/var/run/minidlna/minidlna.pid", "-U"}}));
  EXPECT_NE(box.syslog().find("Start rescan of folders"), std::string::npos);
}

// The database goes to /jffs only when it has more than 128 MiB free.
TEST_F(Dlna, DatabaseOnJffsOnlyWithRoom) {
  box.recorder("minidlna");
  box.set("jffs_mounted", "1");
  for (auto [size, line] : {std::pair{"100m", false}, std::pair{"200m", true}}) {
    SCOPED_TRACE(size);
    sh(std::string("mkdir -p /jffs && mount -t tmpfs -o size=") + size + " jffs /jffs");
    ASSERT_EQ(box.service({"dlna", "start"}).status, 0);
    std::string conf = box.read_file("/tmp/minidlna.conf");
    EXPECT_EQ(conf.find("db_dir=/jffs/minidlna\n") != std::string::npos, line) << conf;
    EXPECT_EQ(box.exists("/jffs/minidlna"), line);
    sh("umount /jffs");
  }
}

}  // namespace
}  // namespace storagetest
