// A stand-in libcurl that lacks curl_slist_free_all, for the library search:
// the plugin must release it and try the next name. Its functions are never
// called.
#include <cstddef>

extern "C" {
__attribute__((visibility("default"))) void* curl_easy_init() { return nullptr; }
__attribute__((visibility("default"))) int curl_easy_setopt(void*, int, ...) { return 43; }
__attribute__((visibility("default"))) int curl_easy_perform(void*) { return 43; }
__attribute__((visibility("default"))) const char* curl_easy_strerror(int) { return "partial stand-in"; }
__attribute__((visibility("default"))) int curl_easy_getinfo(void*, int, ...) { return 43; }
__attribute__((visibility("default"))) void curl_easy_cleanup(void*) {}
__attribute__((visibility("default"))) void* curl_slist_append(void*, const char*) { return nullptr; }
}
