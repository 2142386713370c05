#include "common/guid.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <objbase.h>
#else
#include <sys/random.h>
#endif

#include "common/bytes.h"

namespace setupkit {

std::string GuidText(const Guid& g) {
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                unsigned(LoadLE32(&g[0])), unsigned(LoadLE16(&g[4])), unsigned(LoadLE16(&g[6])),
                g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return buf;
}

Guid NewGuid() {
  Guid g{};
#ifdef _WIN32
  GUID guid;
  HRESULT hr = CoCreateGuid(&guid);
  if (FAILED(hr)) throw std::system_error(int(hr), std::system_category(), "CoCreateGuid failed");
  StoreLE32(&g[0], uint32_t(guid.Data1));
  StoreLE16(&g[4], guid.Data2);
  StoreLE16(&g[6], guid.Data3);
  std::memcpy(&g[8], guid.Data4, 8);
#else
  for (size_t got = 0; got < g.size();) {
    ssize_t n = getrandom(g.data() + got, g.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom failed");
    }
    got += size_t(n);
  }
  // Version 4 in the high nibble of Data3, variant 10 in the top bits of Data4[0].
  g[7] = uint8_t((g[7] & 0x0F) | 0x40);
  g[8] = uint8_t((g[8] & 0x3F) | 0x80);
#endif
  return g;
}

}  // namespace setupkit
