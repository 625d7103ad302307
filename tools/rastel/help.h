// Help texts of the tool and its commands.
#pragma once

namespace rastel_tool {

// The tool's help around the list of commands (made from the command table).
inline constexpr const char* kToolHelpHead =
    "Usage: rastel COMMAND [OPTIONS] FILE...\n"
    "Look at, render, re-encode and sort bilevel (fax) TIFF pages.\n"
    "\n"
    "Commands:\n";
// ToolHelp ends each command's entry with a newline, so the newline that opens this text makes the
// empty line after the list. main answers --version itself, but passes the --help in "rastel
// COMMAND --help" on to the command's run function with the other arguments. Scripts depend on the
// exit statuses, so this line has to change along with the meaning of ExitOk, ExitFailed or
// ExitUsage.
inline constexpr const char* kToolHelpTail =
    "\n"
    "  rastel COMMAND --help   options of a command\n"
    "  rastel --version        version of the tool\n"
    "\n"
    "Exit status: 0 success, 1 a page or file failed, 2 usage error.\n";

// main prints this for "rastel help info" through the command table. The threshold is a rate, not
// a total: at the default of 10 per 100 lines, a page of 2200 lines may hold 220 black pixels and
// still count as blank. The same default is written out in the convert and blank texts, so a
// change has to reach all three.
inline constexpr const char* kInfoHelp =
    "Usage: rastel info [--json] [--threshold N] [--no-blank] [-j N] FILE...\n"
    "For every page, what its directory says (width x height, resolution,\n"
    "coding, samples, fill order, photometric interpretation, strips, coded\n"
    "bytes, orientation, page number, software), whether it is blank, and\n"
    "how many damaged lines were replaced by blank lines.\n"
    "\n"
    "  --json          the same as one JSON document on standard output\n"
    "  --threshold N   black pixels tolerated per 100 lines for a blank page\n"
    "                  (default 10)\n"
    "  --no-blank      do not decode the pages: no blank test, no check of\n"
    "                  the coded data (fast on files of many pages)\n"
    "  -j, --jobs N    files read by N worker processes (default: one per\n"
    "                  core); the output stays in the order of the files\n"
    "  -q, --quiet     (no effect: info prints only what it is asked for)\n";

// main prints this with fputs, so "%03d" and "%%" reach the user as written; as a printf format
// they would be taken for conversions. Crop edges are included, so --crop 0,0,99,49 names a part
// of 100 x 50 pixels. --fit keeps one scale for both ways: a page of 1000 x 2000 pixels fitted
// into 500 x 500 is limited by its height and comes to 250 x 500. A file of 1200 pages needs four
// digits, giving OUT-0001.png.
inline constexpr const char* kRenderHelp =
    "Usage: rastel render FILE -o OUT [OPTIONS]\n"
    "Draw a page through the library's display path and write it to OUT,\n"
    "whose extension chooses the format: .png, .bmp, .pbm or .pgm (- is\n"
    "standard output; FILE - is standard input).  PNG and BMP files carry\n"
    "the view's resolution.\n"
    "\n"
    "  --page N                  page to draw (default 1)\n"
    "  --pages LIST              pages to draw, each into its own file: 1,3-5,8-\n"
    "                            (8- is page 8 to the last)\n"
    "  --scale NUM/DEN           scale both ways, e.g. 1/3\n"
    "  --scale XN/XD,YN/YD       scale across by XN/XD and down by YN/YD\n"
    "  --fit WxH                 largest size, same scale both ways, that fits\n"
    "                            into W x H pixels\n"
    "  --rotate 0|90|180|270     turn counter-clockwise by that many degrees\n"
    "  --crop LEFT,TOP,RIGHT,BOTTOM\n"
    "                            draw only this part, in page pixels, edges\n"
    "                            included (before scaling and turning)\n"
    "  --grey                    grey levels for a view reduced both ways, as\n"
    "                            the library draws them for a screen\n"
    "  --coverage                8-bit grey of the exact share of black under\n"
    "                            each pixel, counted from the run lines (for\n"
    "                            thumbnails and contact sheets; not with --grey)\n"
    "  --depth 8|16              screen depth for grey views (default 16)\n"
    "  --max-pixels N            refuse views of more than N megapixels\n"
    "                            (default 500)\n"
    "  --format png|bmp|pbm|pgm  the format, whatever OUT's name (needed for -o -)\n"
    "  -q, --quiet               no line per page written\n"
    "  -o, --output OUT          the file to write; with --pages, or with a\n"
    "                            page number in it (out-%03d.png, %% for a per\n"
    "                            cent sign), one file per page named by its\n"
    "                            page number (OUT-001.png, ... when OUT holds\n"
    "                            none: as many digits as the page count needs,\n"
    "                            at least three)\n"
    "\n"
    "A page that fails is named and the other pages are still drawn.\n"
    "A page is shown as its Orientation says (turned for orientations 3, 6\n"
    "and 8; mirrored ones are drawn as stored, with a note); --rotate turns\n"
    "it further, and --crop counts in the pixels as stored.\n";

// The options decide between one file and many, and between one page and all. A single input
// without --pages, --all, --split or --drop-blank gives one page, while adding a second input
// makes every page of both be taken. A LIST of 1,3-5,8- on a file of 10 pages means 1, 3, 4, 5, 8,
// 9 and 10, in that order. The "%03d" here also relies on the text being printed as it is and not
// used as a format.
inline constexpr const char* kConvertHelp =
    "Usage: rastel convert IN... -o OUT.tif [--pages LIST | --page N | --all]\n"
    "                          [--split] [--drop-blank [--threshold N]] [--coding t6|t4]\n"
    "Re-encode pages through the library's writer: the pages of all inputs into\n"
    "one multi-page TIFF file, or with --split one file per page.  One input\n"
    "without --pages, --all, --split or --drop-blank gives its first page (or\n"
    "--page N) as a single-page file; otherwise every page of every input is\n"
    "taken, or those --pages names, or page N of each with --page N.\n"
    "\n"
    "  --pages LIST      pages of each input, in this order: 1,3-5,8- (8- is\n"
    "                    page 8 to the last); a page the file lacks is an error\n"
    "  --page N          page to convert (default 1)\n"
    "  --all             every page, into OUT-001.tif, OUT-002.tif, ... (--split)\n"
    "  --split           one file per page, named from OUT: out-%03d.tif, or\n"
    "                    OUT-001.tif, ... numbered with as many digits as the\n"
    "                    count of pages needs (at least three)\n"
    "  --drop-blank      leave out blank pages (and say which)\n"
    "  --threshold N     black pixels tolerated per 100 lines for a blank page\n"
    "                    (default 10)\n"
    "  --coding t6|t4    T.6 (default) or T.4 one-dimensional (pages up to\n"
    "                    14020 pixels wide)\n"
    "  --dpi N | XxY     resolution of scans (PBM, PNG); default the PNG's\n"
    "                    pHYs, else 200\n"
    "  --grey-threshold N  grey levels darker than N (0 to 255) become black\n"
    "                    in grey PNG scans\n"
    "  -o, --output OUT  the file to write; - is standard output\n"
    "  -q, --quiet       no report of the pages written (errors still shown)\n"
    "  -j, --jobs N      code the inputs of a multi-page file in N worker\n"
    "                    processes (default: one per core)\n"
    "\n"
    "An input is a TIFF file, a PBM file (P1, P4) or a PNG file (black and\n"
    "white, or grey with --grey-threshold), or - for standard input.\n"
    "Every input is opened and every page found before anything is written;\n"
    "a multi-page file is written only when all its pages could be read.\n";

// The three output forms differ in what ends or wraps an entry: a newline, a NUL byte with -0, or
// one JSON document. A newline inside a file name would look like the end of an entry, whereas a
// file name cannot contain a NUL. The usage line shows --json and -0 as alternatives. With a
// threshold of 0, a single black pixel is enough to keep a page off the list.
inline constexpr const char* kBlankHelp =
    "Usage: rastel blank [--threshold N] [--json | -0] [-j N] [-q] FILE...\n"
    "List the blank pages of the files, one \"FILE: page N\" line each.\n"
    "\n"
    "  --json          one JSON document instead: per file its page count and\n"
    "                  the numbers of its blank pages\n"
    "  -0, --null      end each \"FILE: page N\" with a NUL byte, not a newline\n"
    "                  (for file names that hold newlines)\n"
    "  -j, --jobs N    files read by N worker processes (default: one per\n"
    "                  core); the list stays in the order of the files\n"
    "  -q, --quiet     no progress bar and no count at the end\n"
    "  --threshold N   black pixels tolerated per 100 lines (default 10);\n"
    "                  0 accepts only pages without any black pixel\n";

}  // namespace rastel_tool
