#pragma once

// The glyph classifier generator's network and its training.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/GlyphTrainingPrint.hpp"

namespace ostrel::tools {

// A small network over a cell's features: one hidden layer of rectified units and a softmax
// over the characters, trained by minibatch gradient descent with momentum on the cross
// entropy. Its nonlinearity separates the look-alikes a linear rule mixes on small, blurred
// print. The features are standardised over the training cells; the standardisation is folded
// into the first layer when written out.
struct Network {
  cv::Mat w1, b1;  // features x hidden, 1 x hidden
  cv::Mat w2, b2;  // hidden x classes, 1 x classes

  // The score of each character.
  std::vector<float> scores(const float* x) const {
    const int hidden = w1.cols, classes = w2.cols;
    std::vector<float> h(static_cast<std::size_t>(hidden));
    for (int j = 0; j < hidden; ++j) h[static_cast<std::size_t>(j)] = b1.at<float>(0, j);
    for (int p = 0; p < w1.rows; ++p) {
      const float* w = w1.ptr<float>(p);
      for (int j = 0; j < hidden; ++j) h[static_cast<std::size_t>(j)] += x[p] * w[j];
    }
    std::vector<float> score(static_cast<std::size_t>(classes));
    for (int c = 0; c < classes; ++c) {
      float sum = b2.at<float>(0, c);
      for (int j = 0; j < hidden; ++j) sum += std::max(0.f, h[static_cast<std::size_t>(j)]) * w2.at<float>(j, c);
      score[static_cast<std::size_t>(c)] = sum;
    }
    return score;
  }

  int classify(const float* x) const {
    const std::vector<float> score = scores(x);
    return static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
  }
};

// Trains on `samples` (a row of features each) labelled by `labels`.
Network trainNetwork(const cv::Mat& samples, const std::vector<int>& labels, int classes, int hidden, int epochs,
                     std::uint32_t seed);

}  // namespace ostrel::tools
