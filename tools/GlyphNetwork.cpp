// The glyph classifier generator's network (see GlyphNetwork.hpp).

#include "tools/GlyphNetwork.hpp"

#include <cmath>
#include <iostream>
#include <numbers>
#include <random>

namespace ostrel::tools {

// Trains a one-hidden-layer ReLU classifier by softmax cross entropy on the rows of `samples`,
// each labelled in [0, classes), and returns weights that take raw rows. Features are standardised
// first. Shuffled batches of 128 rows then drive momentum descent with decay on w1 and w2 and a
// cosine-falling rate. Finally the mean and deviation are folded into w1 and b1. Rows past the
// last whole batch of a shuffle sit out that epoch, and with fewer than 128 rows no step runs and
// the random start is returned.
Network trainNetwork(const cv::Mat& samples, const std::vector<int>& labels, int classes, int hidden, int epochs,
                     std::uint32_t seed) {
  const int n = samples.cols, count = samples.rows;
  cv::Mat mean, deviation;
  cv::reduce(samples, mean, 0, cv::REDUCE_AVG);
  cv::Mat centred = samples - cv::repeat(mean, count, 1);
  cv::reduce(centred.mul(centred), deviation, 0, cv::REDUCE_AVG);
  cv::sqrt(deviation, deviation);
  // The floor keeps a constant feature, whose deviation is 0, from dividing by zero; such a
  // feature becomes all zeros.
  deviation += 1e-3f;
  const cv::Mat x = centred / cv::repeat(deviation, count, 1);

  cv::RNG rng(seed);
  Network net;
  net.w1.create(n, hidden, CV_32F);
  // Variance 2/n suits inputs feeding a ReLU; the output layer uses 1/hidden.
  rng.fill(net.w1, cv::RNG::NORMAL, 0, std::sqrt(2.0 / n));
  net.b1 = cv::Mat::zeros(1, hidden, CV_32F);
  net.w2.create(hidden, classes, CV_32F);
  rng.fill(net.w2, cv::RNG::NORMAL, 0, std::sqrt(1.0 / hidden));
  net.b2 = cv::Mat::zeros(1, classes, CV_32F);
  cv::Mat v1 = cv::Mat::zeros(net.w1.size(), CV_32F), vb1 = cv::Mat::zeros(net.b1.size(), CV_32F);
  cv::Mat v2 = cv::Mat::zeros(net.w2.size(), CV_32F), vb2 = cv::Mat::zeros(net.b2.size(), CV_32F);

  const int batch = 128;
  const double rate = 0.05, momentum = 0.9, decay = 1e-4;
  std::vector<int> order(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
  std::mt19937 shuffle(seed);
  // Counts whole batches only, as the inner loop runs them, so the cosine schedule ends on the
  // final step.
  const int steps = epochs * (count / batch);
  int step = 0;
  cv::Mat xb(batch, n, CV_32F), target(batch, classes, CV_32F);
  for (int epoch = 0; epoch < epochs; ++epoch) {
    std::shuffle(order.begin(), order.end(), shuffle);
    double loss = 0;
    for (int start = 0; start + batch <= count; start += batch, ++step) {
      target.setTo(0);
      for (int b = 0; b < batch; ++b) {
        const int i = order[static_cast<std::size_t>(start + b)];
        x.row(i).copyTo(xb.row(b));
        target.at<float>(b, labels[static_cast<std::size_t>(i)]) = 1;
      }
      cv::Mat z1 = xb * net.w1 + cv::repeat(net.b1, batch, 1);
      cv::Mat h = cv::max(z1, 0);
      cv::Mat z2 = h * net.w2 + cv::repeat(net.b2, batch, 1);
      cv::Mat grad(batch, classes, CV_32F);
      for (int b = 0; b < batch; ++b) {
        const float* z = z2.ptr<float>(b);
        float top = z[0];
        for (int c = 1; c < classes; ++c) top = std::max(top, z[c]);
        double sum = 0;
        // Subtracting the row's largest logit keeps exp from overflowing without changing the
        // softmax.
        for (int c = 0; c < classes; ++c) sum += std::exp(double(z[c] - top));
        for (int c = 0; c < classes; ++c) {
          const double p = std::exp(double(z[c] - top)) / sum;
          // Dividing by the batch size makes the gradients means over the batch.
          grad.at<float>(b, c) = static_cast<float>((p - target.at<float>(b, c)) / batch);
          if (target.at<float>(b, c) > 0) loss -= std::log(std::max(p, 1e-12));
        }
      }
      cv::Mat dh = grad * net.w2.t();
      cv::Mat active;
      cv::compare(z1, 0, active, cv::CMP_GT);
      cv::Mat dz1 = cv::Mat::zeros(dh.size(), CV_32F);
      // ReLU's derivative: the gradient passes only where z1 was positive.
      dh.copyTo(dz1, active);
      cv::Mat dw2 = h.t() * grad, dw1 = xb.t() * dz1, db2, db1;
      cv::reduce(grad, db2, 0, cv::REDUCE_SUM);
      cv::reduce(dz1, db1, 0, cv::REDUCE_SUM);
      // Falls from 0.05 towards 0; halfway, at step steps/2, it is 0.05·0.5·(1+cos π/2) = 0.025.
      const double lr = rate * 0.5 * (1 + std::cos(std::numbers::pi * step / steps));
      // Decay acts on the weights only, not the biases.
      v1 = momentum * v1 - lr * (dw1 + decay * net.w1);
      v2 = momentum * v2 - lr * (dw2 + decay * net.w2);
      vb1 = momentum * vb1 - lr * db1;
      vb2 = momentum * vb2 - lr * db2;
      net.w1 += v1, net.w2 += v2, net.b1 += vb1, net.b2 += vb2;
    }
    if (epoch + 1 == epochs) std::cerr << "glyph classifier: cross entropy " << loss / count << " in the last epoch\n";
  }
  // Fold the standardisation into the first layer.
  for (int p = 0; p < n; ++p) {
    const float scale = 1.f / deviation.at<float>(0, p);
    for (int j = 0; j < hidden; ++j) {
      net.w1.at<float>(p, j) *= scale;
      // Since ((s−m)/d)·W + b = s·(W/d) − m·(W/d) + b, the mean times the already scaled weight is
      // taken from the bias, so the scaling on the line above must come first.
      net.b1.at<float>(0, j) -= mean.at<float>(0, p) * net.w1.at<float>(p, j);
    }
  }
  return net;
}

}  // namespace ostrel::tools
