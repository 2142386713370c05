#pragma once
// Where the install run tells the install log what it did and why. The run only names events;
// the sink decides where lines go and stamps them.
#include <string_view>

namespace setupkit {

class TInstallLogSink {
 public:
  virtual ~TInstallLogSink() = default;
  // One event, GBK, without a line end.
  virtual void Line(std::string_view text) = 0;
};

// A run without a log passes null.
inline void LogLine(TInstallLogSink* log, std::string_view text) {
  if (log) log->Line(text);
}

}  // namespace setupkit
