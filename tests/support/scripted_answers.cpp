/*
 * A dialog or question is first recorded, then answered from the front of its queue. When the
 * queue is empty, a standing answer is used if the caller has one; otherwise the call is noted as
 * unscripted and gets the cancelling value. The notes and the answers left in the queues together
 * make up the problem report.
 */
#include "tests/support/scripted_answers.h"

namespace support {

template <typename T>
T ScriptedAnswers::Next(std::deque<T>& queue, const char* what, std::string_view detail,
                        T whenEmpty, const T* every) {
    // The standing answer counts only once the queue is empty, so a few scripted answers can come
    // before it.
    if (queue.empty() && every)
        return *every;
    if (queue.empty()) {
        unscripted_.push_back("nothing scripted for " + std::string(what) + " (" +
                              std::string(detail) + ")");
        return whenEmpty;
    }
    // Taken out before pop_front, which destroys the front element.
    T answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

std::optional<std::string> ScriptedAnswers::AnswerOpenDialog(std::string_view fileName,
                                                             std::string_view filter,
                                                             int filterIndex) {
    events.push_back("open");
    openDialogs.push_back({std::string(fileName), std::string(filter), filterIndex});
    // Both a queued nullopt and an empty queue give nullopt, but only the empty queue is noted as
    // a problem.
    return Next<std::optional<std::string>>(openAnswers, "the open dialog", fileName, {}, nullptr);
}

std::optional<std::string> ScriptedAnswers::AnswerSaveDialog(std::string_view fileName,
                                                             std::string_view filter,
                                                             int filterIndex) {
    events.push_back("save");
    saveDialogs.push_back({std::string(fileName), std::string(filter), filterIndex});
    return Next(saveAnswers, "the save dialog", fileName, std::optional<std::string>(),
                everySaveAnswer ? &everySaveAnswer : nullptr);
}

editor::Answer ScriptedAnswers::AnswerConfirm(std::string_view message, editor::Buttons buttons) {
    events.push_back("confirm");
    confirms.push_back({std::string(message), buttons});
    // Decided before the queue is touched, so an Ok box uses up no answer meant for a later
    // question.
    if (okBoxesAnswered && buttons == editor::Buttons::Ok)
        return editor::Answer::Ok;
    const editor::Answer answer =
        Next(confirmAnswers, "the confirmation box", message, editor::Answer::Cancel,
             everyConfirmAnswer ? &*everyConfirmAnswer : nullptr);
    // A box without Cancel is closed with No.
    return buttons == editor::Buttons::YesNo && answer == editor::Answer::Cancel
               ? editor::Answer::No
               : answer;
}

void ScriptedAnswers::RecordError(std::string_view message) {
    events.push_back("error");
    errors.emplace_back(message);
}

std::string ScriptedAnswers::Problems() const {
    std::string problems;
    for (const std::string& call : unscripted_)
        problems += call + "\n";
    // Adds a line only for a queue with answers left, such as "2 confirmation(s) never asked".
    auto left = [&](std::size_t count, const char* what) {
        if (count > 0)
            problems += std::to_string(count) + " " + what + "\n";
    };
    left(confirmAnswers.size(), "confirmation(s) never asked");
    left(openAnswers.size(), "open dialog(s) never shown");
    left(saveAnswers.size(), "save dialog(s) never shown");
    return problems;
}

void ScriptedAnswers::ClearRecords() {
    openDialogs.clear();
    saveDialogs.clear();
    confirms.clear();
    errors.clear();
    events.clear();
}

// The standing answers and okBoxesAnswered are settings and outlast a reset.
void ScriptedAnswers::Reset() {
    ClearRecords();
    confirmAnswers.clear();
    openAnswers.clear();
    saveAnswers.clear();
    unscripted_.clear();
}

} // namespace support
