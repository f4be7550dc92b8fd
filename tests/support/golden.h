// Golden vectors: full messages computed once and written here literally.
// Any change to a table, the rotation, the prefix or the pair layout breaks
// them, and with it every message users have saved. Do not "update" these
// literals to make a failing test pass: the format must not change.
#pragma once

#include <string>
#include <vector>

namespace support {

struct Golden {
    const char* name;
    std::string password;
    std::string text;
    std::string message;
};

inline std::string AllBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b)
        s += static_cast<char>(b);
    return s;
}

inline const std::vector<Golden>& GoldenVectors() {
    static const std::vector<Golden> vectors = {
        {"empty password, empty text", "", "", "5E"},
        {"empty password, one letter", "", "A", "5E4E"},
        {"empty password", "", "Hello, world!", "5E4A7384C7D019B544D0A184C52E"},
        {"short password", "secret", "The quick brown fox",
         "4FDF7D7BCD3468C9CBDF187A4DDB7D869ED2A18D44D91888C13A"},
        {"20-character password", "01234567890123456789", "twenty",
         "FE8ED1FFF58FD7F7FB8BD8FAF988D6FCFC83D0FE5E34AA8CC634A5"},
        {"CR LF and high bytes", "pw",
         std::string("line one\r\nline two\r\n\x80\xA9\xFF\x00\x7F", 25),
         "4E336884C0D973B5C1D97350EAD57583CD21A677C1178425A000887D"},
        {"UTF-8 bytes and CR LF", "Tavrinel", "Caf\xC3\xA9 \xE2\x82\xAC 100\r\n",
         "D5DEA77BC0D973845E4872887FCB183BB9C518FAFE818B51"},
        {"all 256 bytes", "all", AllBytes(),
         "C3D57995EE1E815FE51F8757EB1B8456E7178E5D3EEE21AF35EF27A73BEB24A6"
         "37E72EAD9E2E11BF952F17B79B2B14B697271EBDFE8ED1FFF58FD7F7FB8BD4F6"
         "F787DEFD5E4E619F554F67975B4B649657476E9DDEFE31CFD5FF37C7DBFB34C6"
         "D7F73ECDCEDE718FC5DF7787CBDB7486C7D77E8D4E3EA17F453FA7774B3BA476"
         "4737AE7DBEAE012FB5AF0727BBAB0426B7A70E2D0EBE51EF05BF57E70BBB54E6"
         "07B75EEDAECE411FA5CF4717ABCB4416A7C74E1D2E6EF16F256FF7672B6BF466"
         "2767FE6D7E5E914F755F97477B5B944677579E4D8E7EB10F857FB7078B7BB406"
         "8777BE0D6E9EE13F659FE7376B9BE4366797EE3D1E0EC1DF150FC7D71B0BC4D6"
         "1707CEDD"},
    };
    return vectors;
}

} // namespace support
