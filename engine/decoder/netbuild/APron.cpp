#include "APron.h"

#include <cstdint>

#include "base/SysIo.h"

APron* openAPronDB(const char* path) {
  FILE* file = ufopen(path, "rb");
  if (!file) return nullptr;
  APron* handle = (APron*)ucalloc(1, sizeof(APron));
  if (!handle) {
    ufclose(file);
    return nullptr;
  }
  handle->file = file;
  return handle;
}

int seekAPronDB(APron* handle, int k) {
  handle->left = 0;
  int32_t offset;
  signed char count;
  if (k < 0 || ufseek(handle->file, 4 + 4 * (long)k, SEEK_SET) != 0 || ufread(&offset, 4, 1, handle->file) != 1)
    return -1;
  if (offset < 0 || ufseek(handle->file, offset, SEEK_SET) != 0 || ufread(&count, 1, 1, handle->file) != 1) return -1;
  handle->left = count > 0 ? count : 0;
  return 0;
}

int readAPron(APron* handle, int* length, int* phones) {
  if (handle->left <= 0) return -1;
  signed char n;
  if (ufread(&n, 1, 1, handle->file) != 1 || n < 0) return -1;
  handle->left--;
  if (n >= *length) {
    *length = n;
    return -1;
  }
  signed char values[128];
  if (ufread(values, 1, (size_t)n, handle->file) != (size_t)n) return -1;
  for (int i = 0; i < n; i++) phones[i] = values[i];
  *length = n;
  return 0;
}

void closeAPronDB(APron* handle) {
  if (!handle) return;
  ufclose(handle->file);
  ufree(handle);
}
