#!/usr/bin/env python3
"""junit-counts.py FILE: "PASSED FAILED" of a ctest JUnit report (ctest
--output-junit).  Disabled tests are left out; a skipped test counts as
passed, as in ctest's own summary.  Exits 1 when the file holds no test."""
import sys
import xml.etree.ElementTree as ET

cases = [c for c in ET.parse(sys.argv[1]).getroot().iter('testcase')
         if c.get('status') != 'disabled']
if not cases:
    sys.exit(1)
failed = sum(1 for c in cases if c.get('status') == 'fail' or c.find('failure') is not None)
print(len(cases) - failed, failed)
