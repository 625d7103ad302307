// clipboard_dump OUT.bmp: writes the DIB on the clipboard as a BMP file, so
// that the viewer's tests can read back what it copied.  Exit 1 when the
// clipboard holds no DIB.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (!OpenClipboard(nullptr)) return 1;
  HANDLE data = GetClipboardData(CF_DIB);
  int status = 1;
  if (data) {
    const SIZE_T size = GlobalSize(data);
    const auto* dib = static_cast<const BITMAPINFOHEADER*>(GlobalLock(data));
    if (dib && size >= sizeof(BITMAPINFOHEADER)) {
      DWORD colours =
          dib->biClrUsed ? dib->biClrUsed : (dib->biBitCount <= 8 ? 1u << dib->biBitCount : 0);
      BITMAPFILEHEADER header{};
      header.bfType = 0x4D42;
      header.bfSize = static_cast<DWORD>(sizeof header + size);
      header.bfOffBits =
          static_cast<DWORD>(sizeof header + dib->biSize + colours * sizeof(RGBQUAD));
      if (std::FILE* f = std::fopen(argv[1], "wb")) {
        std::fwrite(&header, sizeof header, 1, f);
        std::fwrite(dib, 1, size, f);
        status = std::fclose(f) == 0 ? 0 : 1;
      }
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return status;
}
