/** How far above and below the screen a card still counts as near: as far as it starts to load. */
export const nearMargin = 600;

export interface VerticalBox {
  top: number;
  bottom: number;
}

/** Whether a box lies on the screen or within `margin` pixels above or below it. */
export const isNearScreen = (box: VerticalBox, margin = nearMargin): boolean =>
  box.bottom > -margin && box.top < window.innerHeight + margin;
