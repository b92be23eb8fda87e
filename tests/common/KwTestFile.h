#pragma once

// The test files of one folder are compiled together in batches (unity builds), where the helpers in their
// anonymous namespaces share one translation unit. A file whose helpers share names with another file's puts its
// body in its own namespace after its includes:
//
//     namespace KW_TEST_FILE_ID
//     {
//     ...
//     } // namespace KW_TEST_FILE_ID
//
// The build defines KW_TEST_FILE_ID per file in a batch; compiled alone, the namespace is anonymous.
#ifndef KW_TEST_FILE_ID
#define KW_TEST_FILE_ID
#endif
