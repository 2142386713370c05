// Started by the platform tests: "--exit N" ends with code N, "--sleep MS" waits first.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int code = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--sleep") == 0) Sleep(DWORD(std::atoi(argv[i + 1])));
    if (std::strcmp(argv[i], "--exit") == 0) code = std::atoi(argv[i + 1]);
  }
  return code;
}
