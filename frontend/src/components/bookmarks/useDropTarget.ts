import { type DragEvent, useRef, useState } from 'react';
import { carriesPayload, DRAG_TYPE, parsePayload } from './dragDrop';

/** A sidebar row that takes dropped bookmark rows; `isOver` draws its ring while a drag is over it. */
export function useDropTarget(onDropIds: (ids: string[]) => void) {
  const [isOver, setIsOver] = useState(false);
  // Enter and leave also fire for the row's own children; count them to know when the drag left.
  const depth = useRef(0);
  const handlers = {
    onDragEnter(e: DragEvent) {
      if (!carriesPayload(e.dataTransfer.types)) return;
      e.preventDefault();
      depth.current += 1;
      setIsOver(true);
    },
    onDragOver(e: DragEvent) {
      if (!carriesPayload(e.dataTransfer.types)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'move';
    },
    onDragLeave() {
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) setIsOver(false);
    },
    onDrop(e: DragEvent) {
      depth.current = 0;
      setIsOver(false);
      const payload = parsePayload(e.dataTransfer.getData(DRAG_TYPE));
      if (!payload) return;
      e.preventDefault();
      onDropIds(payload.bookmarkIds);
    },
  };
  return { isOver, handlers };
}
