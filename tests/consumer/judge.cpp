// The C++ counterpart of judge.c: the same input and output, through the
// header included from C++.
#include <loancheck.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    return std::puts(loancheck_version()) < 0;
  }
  std::vector<loancheck_record> records;
  loancheck_record r{};
  while (std::scanf("%d %d %d %f", &r.principal, &r.payment, &r.years, &r.annual_rate) == 4) {
    records.push_back(r);
  }
  std::vector<unsigned char> yes(records.size());
  loancheck_judge(records.data(), records.size(), yes.data());
  for (const unsigned char paid : yes) {
    std::puts(paid != 0 ? "YES" : "NO");
  }
  return std::fflush(stdout) != 0;
}
