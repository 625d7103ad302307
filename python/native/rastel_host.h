/* The rastel tool's host code (its file reader, its look at the
 * directories, its texts, its multi-page writer and its commands) as a small
 * C interface for the Python binding, which loads it with ctypes beside
 * librastel.so.  Everything here calls the library and the tool's static
 * state: the caller makes one call at a time (the binding's lock).
 *
 * Texts handed out (char*) are malloc'd, NUL-terminated, and released with
 * RhFree. */
#ifndef RASTEL_HOST_H
#define RASTEL_HOST_H

#include <stdint.h>

#include "rastel/image/rlo_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of failure, for the binding's exception classes. */
enum RhKind {
  RhKindNone = 0,
  RhKindOther = 1,       /* a failure without a kind of its own (the code says it) */
  RhKindNotBilevel = 2,  /* the page is grey or colour */
  RhKindUnsupported = 3, /* a coding, tiling or size the library does not read */
  RhKindCutShort = 4,    /* the file ends before the page or its data */
  RhKindDamaged = 5,     /* the coded data is damaged beyond repair */
  RhKindNoSuchPage = 6,  /* the file has no such page */
  RhKindNotTiff = 7,     /* not a TIFF file the library reads */
  RhKindCannotOpen = 8   /* the file cannot be opened */
};

typedef struct RhDocument RhDocument;

/* Opens `path` as the tool opens an input and counts its pages.  On
 * failure null, with *kind, *code (the library's result, or 0) and
 * *message (the tool's text) set.  On success *message holds the tool's
 * warnings for the file (a cut-short chain), or null. */
RhDocument* RhOpen(const char* path, int32_t* kind, int32_t* code, char** message);
uint32_t RhPageCount(const RhDocument* document);
/* 1 when the chain of directories breaks off after RhPageCount pages. */
int32_t RhIncomplete(const RhDocument* document);
void RhClose(RhDocument* document);

/* Reads and decodes page `page` (1 = first) as the tool does.  0 with the
 * decoded record in *image (its blocks the caller's) and *damaged the lines
 * replaced by blank lines; else the library's result, *image owning
 * nothing, *kind and *message (the tool's text, naming file and page). */
int32_t RhReadPage(RhDocument* document, uint32_t page, RloImage* image, uint32_t* damaged,
                   int32_t* kind, char** message);

/* The tool's text for a page that is not in the file. */
char* RhNoPageMessage(const char* file, uint32_t page, uint32_t pages);
/* The tool's text for a result code of the library. */
char* RhResultMessage(int32_t code);

/* Runs a command of the tool ("info", "blank", "convert" ...) in this
 * process on `argc` arguments (the command's name first).  Its exit status
 * is returned, what it printed in *out and *err.  Commands that would start
 * worker processes must be given "-j 1". */
int32_t RhRunCommand(int32_t argc, const char* const* argv, char** out, char** err);

/* A multi-page TIFF file made by the tool's chaining writer. */
typedef struct RhChain RhChain;
RhChain* RhChainNew(void);
/* Codes `image` with the library's writer (`coding`: CodeT6 or
 * CodeT4OneD) through the file `scratch`, and appends it as the next page.
 * 0, or the library's result, or -1 with *error set when the page cannot be
 * chained. */
int32_t RhChainAddImage(RhChain* chain, const RloImage* image, uint32_t coding, const char* scratch,
                        char** error);
/* Appends every page of the TIFF file `path` (one of this writer's). */
int32_t RhChainAddFile(RhChain* chain, const char* path, char** error);
uint32_t RhChainPages(const RhChain* chain);
/* Writes the file to `target` atomically (a temporary beside it, renamed
 * over it when complete).  0, or -1 with *error set. */
int32_t RhChainWrite(RhChain* chain, const char* target, char** error);
void RhChainFree(RhChain* chain);

/* A PDF file made by the tool's PDF writer (every page a T.6 image coded by
 * the library), written to `target` atomically.  `paper`: 0 the image's own
 * size, 1 A4, 2 letter; `now` the time of writing ("YYYY-MM-DDTHH:MM:SS",
 * UTC; "" the clock); `title` "" for the first page's DocumentName, else
 * `fallbackTitle`.  Null with *error set on failure. */
typedef struct RhPdf RhPdf;
RhPdf* RhPdfBegin(const char* target, int32_t pdfa, int32_t paper, const char* now,
                  const char* title, const char* fallbackTitle, char** error);
/* Adds `image` (decoded) as the next page: its resolution, TIFF Orientation
 * (1 to 8) and the DocumentName and DateTime it carries ("" for none).  0,
 * or -1 with *error set (the file cannot go on: abandon it). */
int32_t RhPdfAddImage(RhPdf* pdf, const RloImage* image, double xDpi, double yDpi,
                      int32_t orientation, const char* documentName, const char* dateTime,
                      char** error);
/* Ends the file and puts it in place, or (`commit` 0) removes it; frees
 * `pdf`.  0, or -1 with *error set. */
int32_t RhPdfEnd(RhPdf* pdf, int32_t commit, char** error);

void RhFree(void* text);

#ifdef __cplusplus
}
#endif

#endif
