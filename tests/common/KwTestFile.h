#pragma once

// The test files of one folder are compiled together in batches (unity builds), where the helpers in their
// anonymous namespaces would share one translation unit, and which files share a batch differs between the
// builds (the sanitizer builds compile fewer files). So every test file puts its body in a namespace of its own
// after its includes:
//
//     namespace KW_TEST_FILE_ID
//     {
//     ...
//     } // namespace KW_TEST_FILE_ID
//
// The build defines KW_TEST_FILE_ID per file in a batch; compiled alone, the namespace is anonymous. What must
// be found from outside the file (a class's friend) stays before it.
#ifndef KW_TEST_FILE_ID
#define KW_TEST_FILE_ID
#endif
