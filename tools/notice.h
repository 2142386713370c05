#pragma once
// The third-party notice of the runtime every package carries (THIRD-PARTY-NOTICES.txt, built in).
#include <string_view>

namespace setupkit {

std::string_view RuntimeNotice();

}  // namespace setupkit
