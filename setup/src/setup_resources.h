#pragma once

// Resource numbers of the Setup program (RCDATA): the cabinet with the
// distribution folder and the SHA-256 list of its files.
#define SETUP_CABINET_RESOURCE 201
#define SETUP_HASH_LIST_RESOURCE 202
