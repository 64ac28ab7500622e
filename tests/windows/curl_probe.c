/* curl_probe.exe URL [CERT.pem]: loads libcurl-x64.dll at run time, as the
   plugin does, makes one GET with the peer verified and prints what came
   back, so that a test under Wine can check the DLL by itself, without the
   plugin. With CERT.pem, that certificate is first added to the user's
   trusted roots (of the test's own Wine prefix). */
#include <stdio.h>
#include <windows.h>
#include <wincrypt.h>

typedef void* (*EasyInit)(void);
typedef int (*EasySetopt)(void*, int, ...);
typedef int (*EasyPerform)(void*);
typedef const char* (*EasyStrerror)(int);
typedef int (*EasyGetinfo)(void*, int, ...);
typedef void (*EasyCleanup)(void*);
typedef void* (*SlistAppend)(void*, const char*);
typedef void (*SlistFreeAll)(void*);
typedef const char* (*Version)(void);

enum {
  kOptWriteData = 10001, kOptErrorBuffer = 10010, kOptUrl = 10002, kOptHttpHeader = 10023, kOptFollowLocation = 52,
  kOptSslVerifyPeer = 64, kOptWriteFunction = 20011, kInfoResponseCode = 0x200002
};

static size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  (void)user;
  fwrite(data, size, count, stdout);
  return size * count;
}

/* Adds a PEM certificate to the current user's root store; false on failure. */
static int TrustCertificate(const char* path) {
  char pem[16384];
  FILE* file = fopen(path, "rb");
  if (file == NULL) return 0;
  size_t length = fread(pem, 1, sizeof pem - 1, file);
  fclose(file);
  pem[length] = '\0';
  BYTE der[8192];
  DWORD derLength = sizeof der;
  if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, der, &derLength, NULL, NULL)) return 0;
  HCERTSTORE roots = CertOpenSystemStoreA(0, "ROOT");
  if (roots == NULL) return 0;
  BOOL added = CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, der, derLength,
                                                CERT_STORE_ADD_REPLACE_EXISTING, NULL);
  CertCloseStore(roots, 0);
  return added;
}

/* GetProcAddress gives a generic function pointer; one cast for all. */
static FARPROC Find(HMODULE module, const char* name) {
  FARPROC found = GetProcAddress(module, name);
  if (found == NULL) printf("missing function: %s\n", name);
  return found;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    printf("usage: curl_probe URL [CERT.pem]\n");
    return 2;
  }
  if (argc == 3 && !TrustCertificate(argv[2])) {
    printf("trust failed: %lu\n", GetLastError());
    return 5;
  }
  HMODULE curl = LoadLibraryA("libcurl-x64.dll");
  if (curl == NULL) {
    printf("load failed: %lu\n", GetLastError());
    return 3;
  }
  EasyInit easy_init = (EasyInit)(void (*)(void))Find(curl, "curl_easy_init");
  EasySetopt easy_setopt = (EasySetopt)(void (*)(void))Find(curl, "curl_easy_setopt");
  EasyPerform easy_perform = (EasyPerform)(void (*)(void))Find(curl, "curl_easy_perform");
  EasyStrerror easy_strerror = (EasyStrerror)(void (*)(void))Find(curl, "curl_easy_strerror");
  EasyGetinfo easy_getinfo = (EasyGetinfo)(void (*)(void))Find(curl, "curl_easy_getinfo");
  EasyCleanup easy_cleanup = (EasyCleanup)(void (*)(void))Find(curl, "curl_easy_cleanup");
  SlistAppend slist_append = (SlistAppend)(void (*)(void))Find(curl, "curl_slist_append");
  SlistFreeAll slist_free_all = (SlistFreeAll)(void (*)(void))Find(curl, "curl_slist_free_all");
  Version version = (Version)(void (*)(void))Find(curl, "curl_version");
  if (!easy_init || !easy_setopt || !easy_perform || !easy_strerror || !easy_getinfo || !easy_cleanup ||
      !slist_append || !slist_free_all || !version) {
    return 4;
  }
  printf("version: %s\n", version());

  void* headers = slist_append(NULL, "User-Agent: TK/1.0");
  void* handle = easy_init();
  easy_setopt(handle, kOptUrl, argv[1]);
  easy_setopt(handle, kOptFollowLocation, 1L);
  easy_setopt(handle, kOptSslVerifyPeer, 1L);
  easy_setopt(handle, kOptHttpHeader, headers);
  easy_setopt(handle, kOptWriteFunction, WriteBody);
  easy_setopt(handle, kOptWriteData, (void*)NULL);
  char detail[256] = "";  /* CURL_ERROR_SIZE */
  easy_setopt(handle, kOptErrorBuffer, detail);
  printf("body: ");
  int code = easy_perform(handle);
  long status = 0;
  easy_getinfo(handle, kInfoResponseCode, &status);
  printf("\nresult: %d %s\ndetail: %s\nstatus: %ld\n", code, easy_strerror(code), detail, status);
  slist_free_all(headers);
  easy_cleanup(handle);
  FreeLibrary(curl);
  return 0;
}
