#include "ui/layout.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

namespace ui {

bool load_photo(const std::string& image, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return false;
  // Tk reads pictures from Base64 text, so no file access goes through Tcl.
  std::string b64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  b64.resize(static_cast<size_t>(n));
  try {
    tk::call({"image", "create", "photo", image, "-data", b64});
    return true;
  } catch (const tk::Error&) {
    return false;
  }
}

}  // namespace ui
