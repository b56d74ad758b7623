#include <cstdio>
int main() { puts("rc"); return 0; }
