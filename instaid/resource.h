// Resource numbers of instaid's resource script.
#ifndef INSTAID_RESOURCE_H
#define INSTAID_RESOURCE_H

// The installer's "Viewer Setup" page (language 1031).
#define IDD_VIEWER_SETUP 129

#endif
