import type { HandleClientError } from '@sveltejs/kit';

// One plain line per failure (e.g. "Not found: /dashboard/konten") instead of a stack trace;
// the page itself shows only the status and the short message.
export const handleError: HandleClientError = ({ error, message }) => {
	console.error(error instanceof Error ? error.message : String(error));
	return { message };
};
