// The core in WebAssembly has no program of its own to run: the page's
// worker calls the functions of web_api.h.
int main() { return 0; }
