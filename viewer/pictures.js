// The viewer page's pictures, for the browser tests and the viewer bench:
// the canvas's pixels, and how two pictures of the same view differ, as a
// person sees them: each averaged over 5 × 5 pixels
// (at a whole-layout view a cell is a pixel or two, so a single pixel is
// noise in either picture), a pixel counted as differing when a channel
// differs by more than 48 of 255, among the pixels where either picture
// shows anything but the page's background.
'use strict';

const kBackground = [0x1d, 0x20, 0x26];
const kRadius = 2;
const kChannelStep = 48;

// image: { width, height, data } with four bytes a pixel.
function averaged({ width, height, data }) {
  const out = new Float32Array(width * height * 3);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const sum = [0, 0, 0];
      let count = 0;
      for (let sy = Math.max(0, y - kRadius); sy <= Math.min(height - 1, y + kRadius); ++sy) {
        for (let sx = Math.max(0, x - kRadius); sx <= Math.min(width - 1, x + kRadius); ++sx) {
          const at = (sy * width + sx) * 4;
          for (let c = 0; c < 3; ++c) sum[c] += data[at + c];
          ++count;
        }
      }
      for (let c = 0; c < 3; ++c) out[(y * width + x) * 3 + c] = sum[c] / count;
    }
  }
  return out;
}

function isBackground(image, pixel) {
  return kBackground.every((value, c) => Math.abs(image.data[pixel * 4 + c] - value) <= 2);
}

// Returns { shown, different }: pixels showing the layout, and those of
// them that differ.
function pictureDifference(a, b) {
  const smoothA = averaged(a);
  const smoothB = averaged(b);
  let shown = 0;
  let different = 0;
  for (let pixel = 0; pixel < a.width * a.height; ++pixel) {
    if (isBackground(a, pixel) && isBackground(b, pixel)) continue;
    ++shown;
    const at = pixel * 3;
    if ([0, 1, 2].some((c) => Math.abs(smoothA[at + c] - smoothB[at + c]) > kChannelStep)) ++different;
  }
  return { shown, different };
}

// The page's canvas drawn afresh, as { width, height, data } with four
// bytes a pixel.
async function canvasPixels(page) {
  const encoded = await page.evaluate(() => {
    window.morvaneViewer.render();
    const canvas = document.querySelector('#view canvas');
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    const data = context.getImageData(0, 0, copy.width, copy.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: copy.width, height: copy.height, data: btoa(text) };
  });
  return { width: encoded.width, height: encoded.height, data: Buffer.from(encoded.data, 'base64') };
}

module.exports = { canvasPixels, pictureDifference };
