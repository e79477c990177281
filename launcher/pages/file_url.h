// Folder paths as file URLs for the system opener.
#pragma once

#include <string>

// file:// URL of a path: lexically normalised, "\" turned into "/", network
// and drive forms kept, every byte outside A-Z a-z 0-9 - . / _ ~ (and a
// drive letter's colon) percent-encoded.
std::string lkt_path_to_file_url(const char* path);

// True with the URL when the path names an existing folder (links
// followed); otherwise false with the reason in `error`.
bool lkt_folder_url(const char* path, std::string* url, std::string* error);
