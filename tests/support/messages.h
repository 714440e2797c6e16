// The program's fixed console texts, as the tests expect them byte for byte.
#pragma once

#include <string>

namespace testing_support {

// Ends after "b|p" with no newline.
inline constexpr char kUsage[] = "zidura <CD-DRIVE> <FLAG>\n    flag:b|p";

// "Tawn Hollow RainのDISKを入れて下さい。\n" in UTF-8, as written outside Windows.
inline constexpr char kInsertDisc[] = "Tawn Hollow Rain\xe3\x81\xae"
                                      "DISK\xe3\x82\x92\xe5\x85\xa5\xe3\x82\x8c\xe3\x81\xa6"
                                      "\xe4\xb8\x8b\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82\n";

} // namespace testing_support
