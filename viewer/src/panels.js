// The side panel's lists: the process layers and the structure tree.
import { gdsText } from './scene_index.js';

function element(tag, properties, children) {
  const made = Object.assign(document.createElement(tag), properties || {});
  for (const child of children || []) made.append(child);
  return made;
}

function colourCss([red, green, blue]) {
  const byte = (value) => Math.round(Math.min(1, Math.max(0, value)) * 255);
  return `rgb(${byte(red)}, ${byte(green)}, ${byte(blue)})`;
}

// One row per layer of the process description: shown, colour, name,
// GDS layer/datatype, opacity, and "only this one".
export class LayersPanel {
  constructor(container, viewer) {
    this.viewer = viewer;
    this.rows = [];
    viewer.index.layers.forEach((layer, i) => {
      const drawn = viewer.layerStack.hasShapes(i) || viewer.labels.ofLayer(i).length > 0;
      const box = element('input', { type: 'checkbox', checked: drawn, disabled: !drawn,
        title: drawn ? 'show or hide' : 'nothing of the layout is drawn on this layer' });
      box.setAttribute('aria-label', `show ${layer.name}`);
      const opacity = element('input', { type: 'range', min: '0', max: '1', step: '0.05', value: '1',
        disabled: !viewer.layerStack.hasShapes(i), title: 'opacity' });
      const only = element('button', { textContent: '◎', title: 'show only this layer', disabled: !drawn });
      const swatch = element('span', { className: 'swatch' });
      swatch.style.background = colourCss(layer.colour || [0.5, 0.5, 0.5]);
      const row = element('div', { className: 'layer' }, [
        box, swatch, element('span', { textContent: layer.name }),
        element('span', { className: 'gds', textContent: gdsText(layer) }), opacity, only]);
      row.dataset.layer = String(i);
      container.append(row);
      box.addEventListener('change', () => viewer.layerStack.setVisible(i, box.checked));
      opacity.addEventListener('input', () => viewer.layerStack.setOpacity(i, Number(opacity.value)));
      only.addEventListener('click', () => this.showOnly(i));
      this.rows.push({ box, drawn });
    });
    document.getElementById('layers-all-on').addEventListener('click', () => this.setAll(true));
    document.getElementById('layers-all-off').addEventListener('click', () => this.setAll(false));
  }

  set(i, shown) {
    const row = this.rows[i];
    if (!row.drawn) return;
    row.box.checked = shown;
    this.viewer.layerStack.setVisible(i, shown);
  }

  // The layers drawn but turned off, by index.
  hiddenLayers() {
    return this.rows.flatMap((row, i) => (row.drawn && !row.box.checked ? [i] : []));
  }

  setAll(shown) {
    this.rows.forEach((row, i) => this.set(i, shown));
  }

  showOnly(layer) {
    this.rows.forEach((row, i) => this.set(i, i === layer));
  }
}

// The hierarchy from the top: each structure with the copies of it that
// one copy of its parent places, and buttons to hide it or to show it
// alone, all its copies alike. Children are listed when first opened.
export class StructureTree {
  constructor(container, viewer) {
    this.viewer = viewer;
    this.structures = viewer.index.structures;
    this.hidden = new Set();
    this.isolated = null;
    this.nameElements = new Map();
    this.isolateButtons = new Map();
    const top = viewer.index.top;
    if (top === undefined) return;
    const list = element('ul');
    list.append(this.item(viewer.index.nodes[top].name, 1));
    container.append(list);
    document.getElementById('structures-all').addEventListener('click', () => {
      this.hidden.clear();
      this.isolated = null;
      this.refresh();
    });
  }

  item(name, copies) {
    const structure = this.structures.get(name);
    const children = structure && structure.children ? [...structure.children] : [];
    const toggle = element('span', { className: 'toggle', textContent: children.length ? '▸' : '' });
    const label = element('span', { className: 'name', textContent: name,
      title: `${structure ? structure.total : 0} copies in the layout` });
    const count = element('span', { className: 'count', textContent: `×${copies}` });
    const hide = element('button', { textContent: 'hide', title: 'hide every copy' });
    const isolate = element('button', { textContent: 'alone', title: 'show only this structure' });
    const item = element('li', {}, [element('div', {}, [toggle, label, count, hide, isolate])]);
    item.dataset.structure = name;
    item.dataset.copies = String(copies);
    if (!this.nameElements.has(name)) this.nameElements.set(name, []);
    this.nameElements.get(name).push(label);
    if (!this.isolateButtons.has(name)) this.isolateButtons.set(name, []);
    this.isolateButtons.get(name).push(isolate);
    let list = null;
    toggle.addEventListener('click', () => {
      if (!children.length) return;
      if (!list) {
        list = element('ul', {}, children.map(([child, n]) => this.item(child, n)));
        item.append(list);
        this.refresh();
      } else {
        list.hidden = !list.hidden;
      }
      toggle.textContent = list.hidden ? '▸' : '▾';
    });
    hide.addEventListener('click', () => {
      if (this.hidden.has(name)) this.hidden.delete(name);
      else this.hidden.add(name);
      this.refresh();
    });
    isolate.addEventListener('click', () => {
      this.isolated = this.isolated === name ? null : name;
      this.refresh();
    });
    return item;
  }

  refresh() {
    for (const [name, labels] of this.nameElements) {
      for (const label of labels) label.classList.toggle('hidden', this.hidden.has(name));
    }
    for (const [name, buttons] of this.isolateButtons) {
      for (const button of buttons) button.classList.toggle('on', this.isolated === name);
    }
    this.apply();
  }

  // Sets hidden or shown by the structures above them; the stand-ins of
  // squares are then summed again without the hidden ones.
  async apply() {
    const { tree, labels } = this.viewer;
    const isolated = this.isolated;
    for (const set of tree.sets) {
      let visible = isolated === null || set.structures.has(isolated);
      for (const name of this.hidden) if (set.structures.has(name)) visible = false;
      set.hidden = !visible;
    }
    labels.showStructures(this.hidden, isolated);
    this.viewer.requestRender();
    await tree.aggregate();
    // A structure shown alone is framed, every copy of it.
    if (isolated !== null && isolated !== this.framedAlone) this.viewer.search.frameStructure(isolated);
    this.framedAlone = isolated;
    this.viewer.requestRender();
  }
}
