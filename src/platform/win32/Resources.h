// Identifiers of the program's resources, shared by halvik.rc and the code that loads them.
#pragma once

// The icon: the first icon group of the exe, which Explorer shows for the file.
#define HALVIK_ICON_RESOURCE 1
