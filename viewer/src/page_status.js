// The page's status line and progress bar, and its elements by id.
export const $ = (id) => document.getElementById(id);

export function showStatus(message, isError) {
  const status = $('status');
  status.hidden = false;
  status.classList.toggle('error', !!isError);
  status.querySelector('.message').textContent = message;
  if (isError) $('progress').hidden = true;
}

export function setProgress(fraction) {
  $('progress').firstElementChild.style.width = `${Math.round(fraction * 100)}%`;
}

// A length in µm as the readouts show it: digits by magnitude.
export function formatLength(value) {
  const magnitude = Math.abs(value);
  const digits = magnitude >= 1000 ? 1 : magnitude >= 1 ? 3 : 4;
  // Picking noise below the last digit shown has no sign: no "-0.0000".
  const text = value.toFixed(digits);
  return Number(text) === 0 ? (0).toFixed(digits) : text;
}

// The layer index a material was made for, or -1.
export function layerOf(material) {
  const layer = material && material.userData ? material.userData.layerIndex : undefined;
  return layer === undefined ? -1 : layer;
}
