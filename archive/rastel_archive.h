/* rastel_archive.h: the interface of an archive DLL for rastel-view.
 *
 * An archive hands documents to the viewer by their identifier.  The viewer
 * loads each archive DLL named in its settings ([archive NAME] dll=) by its
 * full path, binds the four functions below by their decorated names and
 * asks the archives in priority order; the first that has the document
 * fetches it into a file of the viewer's choosing.
 *
 * Every function uses the callee-cleans convention (__stdcall) with 32-bit
 * argument slots and is exported under its decorated name (a leading
 * underscore and "@" with the byte count of its arguments), like rastel.dll.
 * Strings are zero-terminated in the system's 8-bit character set.  The
 * viewer calls an archive from one thread at a time.  docs/archive-dll.md
 * tells the whole contract.
 */
#ifndef RASTEL_ARCHIVE_H
#define RASTEL_ARCHIVE_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(RASTEL_ARCHIVE_CALL)
#define RASTEL_ARCHIVE_CALL __stdcall
#elif !defined(RASTEL_ARCHIVE_CALL)
#define RASTEL_ARCHIVE_CALL
#endif

/* Results every archive shares; an archive's own error codes are 2 and up
 * and have texts from RastelArchiveMessage. */
enum {
  RastelArchiveDone = 0,     /* opened, or the document was fetched */
  RastelArchiveNotFound = 1, /* RastelArchiveFetch: no such document */
};

/* Opens an archive with its configuration string ([archive NAME] config=,
 * possibly empty); *archive receives its handle, which the viewer passes to
 * the other calls and finally to RastelArchiveClose.  0: done; else an
 * error code (then *archive is not used and Close is not called). */
int RASTEL_ARCHIVE_CALL RastelArchiveOpen(const char *config,
                                          void **archive); /* _RastelArchiveOpen@8 */

/* Fetches the document `id` into the file `path` (created or replaced; the
 * folder exists).  0: fetched, the whole document is in `path`; 1: the
 * archive has no such document; else an error code.  On any result but 0
 * the archive leaves no file at `path`.  An identifier the archive cannot
 * take is an error code, never a document outside the archive. */
int RASTEL_ARCHIVE_CALL RastelArchiveFetch(void *archive, const char *id,
                                           const char *path); /* _RastelArchiveFetch@12 */

/* A text for an error code of this archive, in static storage, or a null
 * pointer for a code the archive does not know. */
const char *RASTEL_ARCHIVE_CALL RastelArchiveMessage(int code); /* _RastelArchiveMessage@4 */

/* Releases the archive's handle. */
void RASTEL_ARCHIVE_CALL RastelArchiveClose(void *archive); /* _RastelArchiveClose@4 */

#ifdef __cplusplus
}
#endif

#endif /* RASTEL_ARCHIVE_H */
