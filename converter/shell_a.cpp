// The program shell in the ANSI build, for kestin9x: shell.cpp compiled without UNICODE.
#undef UNICODE
#include "shell.cpp"
