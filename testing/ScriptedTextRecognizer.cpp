/*
 * Implements a test recogniser whose answers are queued under `lock_` and taken first in, first
 * out. `install` registers a fresh instance process-wide. `recognize` counts the call and records
 * the options. It then throws a queued failure, returns queued lines, or falls back to the frame
 * function.
 */
#include "testing/ScriptedTextRecognizer.hpp"

#include <stdexcept>

namespace ostrel::testing {

std::shared_ptr<ScriptedTextRecognizer> ScriptedTextRecognizer::install() {
  auto recognizer = std::make_shared<ScriptedTextRecognizer>();
  platform::TextRecognizerBackend::install(recognizer);
  return recognizer;
}

void ScriptedTextRecognizer::queueLines(Lines lines) {
  std::lock_guard guard(lock_);
  answers_.emplace_back(std::move(lines));
}

void ScriptedTextRecognizer::queueFailure(std::string message) {
  std::lock_guard guard(lock_);
  answers_.emplace_back(Failure{std::move(message)});
}

void ScriptedTextRecognizer::setFrameFunction(FrameFunction function) {
  std::lock_guard guard(lock_);
  function_ = std::move(function);
}

int ScriptedTextRecognizer::callCount() const {
  std::lock_guard guard(lock_);
  return calls_;
}

platform::TextRecognitionOptions ScriptedTextRecognizer::lastOptions() const {
  std::lock_guard guard(lock_);
  return lastOptions_;
}

ScriptedTextRecognizer::Lines ScriptedTextRecognizer::recognize(
    const cv::Mat& grey, const platform::TextRecognitionOptions& options) {
  FrameFunction function;
  {
    std::lock_guard guard(lock_);
    // The count and options are recorded even for calls that end in a scripted failure.
    ++calls_;
    lastOptions_ = options;
    if (!answers_.empty()) {
      auto answer = std::move(answers_.front());
      answers_.pop_front();
      if (auto* failure = std::get_if<Failure>(&answer)) throw std::runtime_error(failure->message);
      return std::get<Lines>(std::move(answer));
    }
    // Copying the function under the lock lets it run unlocked while `queueLines` or
    // `setFrameFunction` are called concurrently.
    function = function_;
  }
  // Called outside the lock, so the function may script further answers.
  return function ? function(grey) : Lines{};
}

}  // namespace ostrel::testing
