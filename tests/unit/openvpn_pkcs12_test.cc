// The base64 a PKCS#12 setting holds, decoded as the OpenVPN starts write
// the bundle: the test vectors of the encoding, the line breaks and the NUL
// bytes a bundle carries, and what is not base64.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/openvpn_conf.h"

namespace {

struct Decoding {
  const char *text;
  std::optional<std::string> bytes;
};

TEST(OvpnBase64, DecodesWhatOpensslWritesAndRefusesTheRest) {
  using namespace std::string_literals;
  const Decoding cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"Zm9v\nYmFy\n", "foobar"},
      {"Zm9v\r\nYmE=\r\n", "fooba"},
      {"AAEC/w==", "\x00\x01\x02\xff"s},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zm9vYmF", std::nullopt},           // cut short
      {"Zm9=YmFy", std::nullopt},          // text after the padding
      {"Zm9vY===", std::nullopt},          // padding too long
      {"Zg==Zg==", std::nullopt},          // two encodings run together
      {"Zm9v-_==", std::nullopt},          // the URL alphabet
      {"-----BEGIN PKCS12-----\nZm9v\n-----END PKCS12-----\n", std::nullopt},
      {"Zm9v\x01YmFy", std::nullopt},
  };
  for (const Decoding &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ovpn_base64_decode(c.text), c.bytes);
  }
}

}  // namespace
