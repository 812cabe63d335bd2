// The on-screen readout of what a frame costs: triangles and draw calls
// as three.js counted them, the time to choose and draw it, and how many
// copies were drawn whole.
const count = (value) => value.toLocaleString('en-US');

export class FrameFigures {
  constructor(element, toggle, renderer) {
    this.element = element;
    this.renderer = renderer;
    this.last = { triangles: 0, calls: 0, milliseconds: 0, choosing: 0, drawing: 0, wholeCopies: 0, standIns: 0 };
    toggle.addEventListener('change', () => {
      this.element.hidden = !toggle.checked;
      this.show();
    });
  }

  // choosing and drawing: the milliseconds spent choosing what to draw
  // and handing it to WebGL.
  frameDrawn(choosing, drawing, drawer) {
    const { triangles, calls } = this.renderer.info.render;
    this.last = { triangles, calls, milliseconds: choosing + drawing, choosing, drawing,
      programs: (this.renderer.info.programs || []).length,
      wholeCopies: drawer.drawnCopies, standIns: drawer.standInBoxes };
    this.show();
  }

  show() {
    if (this.element.hidden) return;
    const { triangles, calls, milliseconds, wholeCopies, standIns } = this.last;
    this.element.textContent = `${count(triangles)} triangles · ${count(calls)} draw calls · ` +
      `${milliseconds.toFixed(1)} ms · ${count(wholeCopies)} copies whole, ${count(standIns)} stand-ins`;
  }
}
