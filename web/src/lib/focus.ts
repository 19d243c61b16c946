import type { Attachment } from 'svelte/attachments';

/** Gives the element the keyboard focus when it appears. */
export const focusOnMount: Attachment<HTMLElement> = (element) => {
	element.focus();
};
