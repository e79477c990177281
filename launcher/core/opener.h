// Hands addresses to the desktop: web links and folders open in the
// player's browser or file manager. Only checked addresses go out.
#pragma once

#include <string>

// True for an address the launcher may hand to the desktop as a web link:
// "http://" or "https://" (any letter case) followed by a host, and no
// blank or control byte anywhere.
bool lkt_url_is_web(const char* url);

// "file://" address of an absolute path ("/x", "C:/x" or "//server/share",
// backslashes read as slashes): each byte outside the unreserved set and
// '/' is percent-encoded. A relative or empty path gives "". Pure text work.
std::string lkt_path_to_file_url(const char* path);

// Asks the desktop to open the address (SDL_OpenURL). False when the
// address is empty or the desktop refused it. With a test hook set, the
// hook answers instead and nothing is opened.
bool lkt_open_url(const char* url);

// Opens an existing folder in the file manager through its file:// address.
// False when the path is not a folder.
bool lkt_open_folder(const char* path);

using LauncherOpenHook = bool (*)(const char* url, void* user);
void lkt_open_url_set_hook(LauncherOpenHook hook, void* user);
