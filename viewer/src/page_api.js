// What the page offers its tests and benchmarks on window.morvaneViewer.
export function pageApi(viewer) {
  return {
    ready: true,
    readyAt: performance.now(),
    // Where a layout point (µm) shows on the screen, in page pixels.
    layoutToScreen: (x, y, z) => viewer.toScreen(viewer.fromLayout(x, y, z)),
    // Draws now, for pixel reads.
    render: () => viewer.render(),
    // The box around what is drawn, in scene units.
    bounds: () => {
      const box = viewer.boundingBox();
      return { min: box.min.toArray(), max: box.max.toArray() };
    },
    // What a frame drawn now draws.
    figures: () => {
      viewer.render();
      return { ...viewer.figures.last, copies: viewer.tree.copies, squares: viewer.tree.squares };
    },
    // Off: every copy in view drawn whole, for comparing pictures.
    setDetail: (on) => {
      viewer.drawer.detail = !!on;
      viewer.render();
    },
    // Looks at a part of the layout: its centre and width as shares of
    // the whole layout's box, from straight above or along a direction.
    frameShare: (x, y, width, direction) => viewer.views.frameShare(x, y, width, direction),
    // Per set of copies (a node's mesh and its copies): the node, its
    // name, its copies and those a frame drawn now draws whole.
    drawnWhole: () => {
      viewer.render();
      return viewer.drawer.full.map(({ set, chosen }) => ({ node: set.node,
        name: viewer.index.nodes[set.node] ? viewer.index.nodes[set.node].name : '', copies: set.count,
        whole: set.instanced ? [...chosen] : chosen.length ? [0] : [] }));
    },
    // The copies the search marked last.
    marked: () => viewer.search.marked || 0,
  };
}
