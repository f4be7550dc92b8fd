// Encrypt and Decrypt on the text area, checked against the message format
// itself, and the whole road of a message through a file and back.
#include "editor_fixture.h"

#include "cipher/message.h"

#include <gtest/gtest.h>

#include <string>

namespace editor_test {
namespace {

// Exactly as long as the longest password state.Password keeps, so anything appended to it must be
// cut off again.
const std::string Twenty = "abcdefghij0123456789";

using CryptCommandsTest = EditorTest;

TEST_F(CryptCommandsTest, EncryptingNothingDoesNothing) {
    // ShowDocument also zeroes Modified and clears the records, so the checks below see only what
    // the command did.
    ShowDocument(dir / "doc.txt", "");
    window.SetPasswordText("pw");
    window.ClearRecords();

    editor::Encrypt1Click(state, window);

    EXPECT_EQ(window.Text(), "");
    // Replacing an empty text by an empty one would pass the check above; only this record tells
    // that the memo was not written at all.
    EXPECT_EQ(window.lastReplacementUndoable, std::nullopt) << "the text was rewritten";
    // The field is emptied only when a message is made; here the password stays in the field and
    // in the state.
    EXPECT_EQ(window.passwordField, "pw");
    EXPECT_EQ(state.Password, "pw");
    EXPECT_EQ(state.Modified, 0);
    EXPECT_TRUE(window.events.empty());
}

// The expected text comes from a second EncryptMessage call, so the comparison holds only while
// the same password and text give the same digits.
TEST_F(CryptCommandsTest, EncryptReplacesTheTextByItsMessage) {
    struct Case {
        std::string field;
        std::string password; // what the message carries
        std::string text;
    };
    // The bytes above 0x7F and the lone LF must reach the message unchanged. In the last case the
    // field holds 23 characters, and the message must equal one made with the first 20.
    const Case cases[] = {
        {"pw", "pw", "hello"},
        {"", "", "no password at all"},
        {"Secret", "Secret", "two\r\nlines\r\n"},
        {"p\xE9", "p\xE9", "8-bit \xE9\x80\xFF and a lone\nLF"},
        {Twenty + "XYZ", Twenty, "a long password is cut to twenty"},
    };
    const std::string name = dir / "doc.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Done afresh in each round: without it, the mark left by the round before would satisfy
        // the Modified check.
        ShowDocument(name, c.text);
        window.SetPasswordText(c.field);
        window.ClearRecords();

        editor::Encrypt1Click(state, window);

        EXPECT_EQ(window.Text(), cipher::EncryptMessage(c.password, c.text));
        EXPECT_EQ(window.lastReplacementUndoable, true) << "Undo must take it back";
        EXPECT_EQ(window.passwordField, "");
        // Emptying the field must empty the state's copy too, or the next command would still work
        // with the old password.
        EXPECT_EQ(state.Password, "");
        EXPECT_EQ(state.Modified, 1);
        EXPECT_EQ(state.CurrentFileName, name);
        EXPECT_TRUE(window.events.empty());
    }
}

TEST_F(CryptCommandsTest, DecryptingLessThanOnePairDoesNothing) {
    window.SetPasswordText("");
    // Nothing and a single digit, the two lengths below one pair.
    for (const std::string memo : {"", "5"}) {
        SCOPED_TRACE(memo);
        ShowDocument(dir / "doc.txt", memo);

        editor::Decrypting1Click(state, window);

        EXPECT_EQ(window.Text(), memo);
        // For the empty memo a needless rewrite would not show in the text, only here.
        EXPECT_EQ(window.lastReplacementUndoable, std::nullopt);
        EXPECT_EQ(state.Modified, 0);
        EXPECT_TRUE(window.events.empty()) << "not even the bad-password box";
    }
}

TEST_F(CryptCommandsTest, WrongPasswordChangesNothing) {
    struct Case {
        const char* what;
        std::string messagePassword;
        std::string field;
    };
    // "secre" and "secrets" catch a comparison that accepts a mere beginning of the right password
    // or stops at its end. The last case sets twenty characters against a message made of a
    // one-letter password and six letters of text, so the comparison meets the message's end
    // first.
    const Case cases[] = {
        {"other word", "secret", "sesame"},
        {"other letter case", "Secret", "secret"},
        {"one letter more", "secret", "secrets"},
        {"one letter less", "secret", "secre"},
        {"empty instead", "secret", ""},
        {"given where none was", "", "secret"},
        {"message shorter than the prefix", "a", Twenty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = cipher::EncryptMessage(c.messagePassword, "hidden");
        ShowDocument(dir / "doc.txt", message);
        window.SetPasswordText(c.field);
        window.ClearRecords();
        window.confirmAnswers = {editor::Answer::Ok};

        editor::Decrypting1Click(state, window);

        ASSERT_EQ(window.confirms.size(), 1u);
        EXPECT_EQ(window.confirms[0].message, "Bad password!");
        EXPECT_EQ(window.confirms[0].buttons, editor::Buttons::Ok);
        // The whole list is compared, so an error box shown besides the question would fail too.
        EXPECT_EQ(window.events, std::vector<std::string>{"confirm"});
        EXPECT_EQ(window.Text(), message);
        EXPECT_EQ(window.lastReplacementUndoable, std::nullopt);
        EXPECT_EQ(state.Modified, 0);
        // Unlike Encrypt, a refused Decrypt leaves the field as typed.
        EXPECT_EQ(window.passwordField, c.field);
    }
}

// The messages are made by the cipher directly, since Encrypt does nothing on an empty text. An
// empty text still has a message, and decrypting it must give the empty text back and set the
// mark. The text of line ends alone shows that Decrypt strips nothing that belongs to the text.
TEST_F(CryptCommandsTest, RightPasswordGivesTheTextBackExactly) {
    const std::string texts[] = {
        "",
        "x",
        "two\r\nlines\r\n",
        "\r\n\r\n",
        "8-bit \xE9\x80\xFF, a lone\nLF and a lone\rCR",
        std::string(1000, 'z') + "\r\nend",
    };
    for (const std::string& text : texts) {
        // Keeps the trace short: the last text is 1005 characters long.
        SCOPED_TRACE(text.substr(0, 40));
        ShowDocument(dir / "doc.txt", cipher::EncryptMessage("pw", text));
        window.SetPasswordText("pw");
        window.ClearRecords();

        editor::Decrypting1Click(state, window);

        EXPECT_EQ(window.Text(), text);
        EXPECT_EQ(state.Modified, 1);
        EXPECT_EQ(window.passwordField, "pw");
        EXPECT_EQ(state.Password, "pw");
        EXPECT_TRUE(window.events.empty());
    }
}

// The password is set once for both messages, so a Decrypt that emptied or altered it would fail
// on the second. The field is longer than twenty characters, yet it must open messages made with
// Twenty alone.
TEST_F(CryptCommandsTest, OnePasswordDecryptsOneMessageAfterAnother) {
    window.SetPasswordText(Twenty + "-ignored");
    window.SetMemoText(cipher::EncryptMessage(Twenty, "first"));
    editor::Decrypting1Click(state, window);
    EXPECT_EQ(window.Text(), "first");

    window.SetMemoText(cipher::EncryptMessage(Twenty, "second"));
    editor::Decrypting1Click(state, window);
    EXPECT_EQ(window.Text(), "second");
    EXPECT_TRUE(window.events.empty());
}

TEST_F(CryptCommandsTest, EncryptThenDecryptInTheWindow) {
    const std::string text = "Meet at the bridge\r\nat noon.";
    window.TypeIntoMemo(text);
    window.SetPasswordText("Tr3e!");
    editor::Encrypt1Click(state, window);
    // Without this an Encrypt and a Decrypt that both did nothing would pass.
    ASSERT_NE(window.Text(), text);

    // Encrypt emptied the field, so the password has to be given again.
    window.SetPasswordText("Tr3e!");
    editor::Decrypting1Click(state, window);

    EXPECT_EQ(window.Text(), text);
    EXPECT_TRUE(window.events.empty());
}

// Typed, encrypted, saved, closed, opened again (the reader adds its CR LF
// after the line of digits), decrypted: the text comes back with nothing added.
TEST_F(CryptCommandsTest, AMessageSurvivesTheRoadThroughAFile) {
    // Ends without a line end, so a CR LF left over from the reader would show in the last
    // comparison.
    const std::string text = "Dear Ann,\r\n\r\nthe key is under the mat \xE9.\r\nBob";
    const std::string password = "mat";
    const std::string name = dir / "letter.txt";

    window.TypeIntoMemo(text);
    window.SetPasswordText(password);
    ASSERT_TRUE(Run(editor::Encrypt1Click));
    const std::string message = cipher::EncryptMessage(password, text);
    ASSERT_EQ(window.Text(), message);

    window.saveAnswers = {name};
    ASSERT_TRUE(Run(editor::Saveas1Click));
    EXPECT_EQ(RawRead(name), message) << "the file is the line of digits alone";
    // New asks its save question only about a marked text; with the mark at 0 it needs no scripted
    // answer.
    ASSERT_EQ(state.Modified, 0);

    ASSERT_TRUE(Run(editor::New1Click));
    window.openAnswers = {name};
    ASSERT_TRUE(Run(editor::Open1Click));
    // Decrypt is therefore given two characters that are not part of the message and must pass
    // over them.
    ASSERT_EQ(window.Text(), message + "\r\n");
    EXPECT_EQ(state.CurrentFileName, name);

    window.SetPasswordText(password);
    ASSERT_TRUE(Run(editor::Decrypting1Click));

    EXPECT_EQ(window.Text(), text);
    EXPECT_EQ(state.Modified, 1);
    EXPECT_EQ(state.CurrentFileName, name);
    EXPECT_TRUE(window.errors.empty());
    // The records are not cleared anywhere in this test, so this covers every command since the
    // first.
    EXPECT_TRUE(window.confirms.empty());
}

} // namespace
} // namespace editor_test
